// Interim AI panel and AI publish confirmation; the AI tools subsystem's views replace them.
export function AiPanel() {
  return null;
}

export function AiPublishConfirm() {
  return null;
}
