# SPDX-License-Identifier: MIT
# Sourced by the real-host scripts: `parameter_count PLUGIN.so` prints how many parameters the
# plug-in declares, as cobaltmouth-info, built beside the plug-ins, reads them.
parameter_count() {
  "$(dirname "$1")/cobaltmouth-info" "$1" | awk '/^parameters / { print $2 }'
}
