#!/bin/sh
# makensis making 64-bit installers (the amd64 stubs of Debian's nsis): CPack
# cannot hand makensis an argument with a blank in it.
exec makensis "-XTarget amd64-unicode" "$@"
