#!/usr/bin/env bash
# Builds and runs every test as a normal user, so that a test that passes only
# for root (whose opens pass the exclusive flag, whose signals reach any
# process) fails here. As root: a copy of the tracked sources is built and
# tested by the unprivileged account kestrel-test (made when missing) in a
# temporary folder, as a fresh clone by a normal user would be. As a normal
# user: the same as scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec bash scripts/test.sh
fi
bash scripts/setup.sh test
user=kestrel-test
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash --comment "Kestrel tests as a normal user" "$user"
fi
work=$(mktemp -d /tmp/kestrel-as-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$work"
chown -R "$user:" "$work"
chmod 755 "$work"
echo "test-as-user: as $user ($(id -u "$user")) in $work"
start=$SECONDS
rc=0
runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
  LANG=C.UTF-8 KESTREL_WERROR="${KESTREL_WERROR:-0}" bash -c \
  'cd "$1" && BUILD_QUIET=1 bash scripts/build.sh &&
   QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --no-tests=error -j2' _ "$work" || rc=$?
echo "test-as-user: $((SECONDS - start)) s, exit $rc"
exit $rc
