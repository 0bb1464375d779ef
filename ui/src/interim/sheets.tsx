// Interim sheets of later subsystems (finish, series); their own views replace them.

export function FinishSheet() {
  return null;
}

export function SeriesSheet() {
  return null;
}
