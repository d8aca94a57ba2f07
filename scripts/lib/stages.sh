# Sourced by the scripts that run several stages: `stage NAME COMMAND...` runs the command and
# prints one line with its elapsed time, so a CI log shows where the time goes.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  printf '== stage %-16s %4ss%s\n' "$name" "$((SECONDS - start))" \
    "$([ $status -eq 0 ] || echo " FAILED ($status)")"
  return $status
}
