#!/bin/sh
# zaml-check-test.sh ZAML_CHECK WORK_DIR: a good file prints its tree and
# exits 0; a bad file prints the error line and exits 1; a missing file exits 2.
set -u
check=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
status=0

printf 'Window\n  size: 1 2\n  list: [a, b]\n  text: |-\n    x\n    y\n' > good.zaml
out=$("$check" good.zaml) || { echo "good file: exit $?"; status=1; }
expected="'Window'  [good.zaml:1]
  'size' = '1 2' (unique)  [good.zaml:2]
  'list' (unique)  [good.zaml:3]
    - = 'a'  [good.zaml:3]
    - = 'b'  [good.zaml:3]
  'text' = 'x\\ny' (unique)  [good.zaml:4]"
[ "$out" = "$expected" ] || { printf 'good file printed:\n%s\n' "$out"; status=1; }

printf 'a\n   b\n' > bad.zaml
err=$("$check" bad.zaml 2>&1 >/dev/null); code=$?
[ "$code" = 1 ] || { echo "bad file: exit $code"; status=1; }
[ "$err" = "ZAML error in 'bad.zaml' at line 2: must indent every 2 spaces" ] || { echo "bad file printed: $err"; status=1; }

"$check" missing.zaml 2>/dev/null; code=$?
[ "$code" = 2 ] || { echo "missing file: exit $code"; status=1; }
exit $status
