# Sourced by the shell tests that check many things and report each one that
# fails: a temporary folder in work, removed at exit, and check, which counts
# the failures. The script ends with: exit $((failures > 0))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
