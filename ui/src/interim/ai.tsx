// Interim AI publish confirmation; the approval dialog replaces it.
export function AiPublishConfirm() {
  return null;
}
