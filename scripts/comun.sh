# Shared by scripts/build, scripts/test and scripts/run: installs what is missing, once.
set -euo pipefail
RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$RAIZ"

# Every heading shows the seconds since the first script started, so a run tells where its time went.
export VELKORA_T0="${VELKORA_T0:-$(date +%s)}"
titulo() { echo "==> $* [$(($(date +%s) - VELKORA_T0)) s]"; }

PAQUETES_APT=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nodejs npm
  libssl-dev nlohmann-json3-dev libargon2-dev libicu-dev libbrotli-dev libcurl4-openssl-dev
  libboost-dev libqrcodegencpp-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3-segno  # the independent QR encoder behind backend/tests/datos/matrices_qr.json
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus x11-utils
  chromium
)

instalar_apt() {
  local faltan=()
  for p in "${PAQUETES_APT[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
  done
  # Node may come from elsewhere than Debian's package; only ask apt when there is none.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local sin_node=()
    for p in "${faltan[@]}"; do [[ $p == nodejs || $p == npm ]] || sin_node+=("$p"); done
    faltan=("${sin_node[@]}")
  fi
  if ((${#faltan[@]})); then
    titulo "installing: ${faltan[*]}"
    local sudo=""
    [[ $(id -u) == 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltan[@]}"
  fi
}

instalar_npm() {
  # npm ci only when the lock file changed since the last install.
  if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    titulo "npm ci"
    npm ci --no-audit --no-fund
  fi
}

instalar() {
  instalar_apt
  instalar_npm
}

NUCLEOS="$(nproc 2>/dev/null || echo 2)"
