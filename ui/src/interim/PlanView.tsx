// Interim plan view; the publishing subsystem's PlanView replaces it.
export default function PlanView() {
  return <section className="destination-scroll" data-interim-view="plan" />;
}
