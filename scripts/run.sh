#!/usr/bin/env bash
# Builds the program (installing what it needs) and starts its window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "Nenhuma tela gráfica disponível (DISPLAY vazio): compactando a página de exemplo pela linha de comando." >&2
  "$build/cli/veltrano-compact" --no-scripts - < "$root/samples/exemplo.htm"
  exit 0
fi
exec "$build/app/veltrano" "$@"
