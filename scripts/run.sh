#!/usr/bin/env bash
# Builds the program (installing what it needs) and starts its window; the build's output
# goes to build/build.log, and only a failure shows it.
set -euo pipefail
quiet_build=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "Nenhuma tela gráfica disponível (DISPLAY vazio): compactando a página de exemplo pela linha de comando," >&2
  echo "na forma padrão do programa (as quebras de linha ficam):" >&2
  echo "  $build/cli/veltrano-compact - < $root/samples/exemplo.htm" >&2
  "$build/cli/veltrano-compact" - < "$root/samples/exemplo.htm"
  exit 0
fi
exec "$build/app/veltrano" "$@"
