#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: missing Debian
# packages (apt-get when root, else the one command to run) and the web UI's
# npm packages from ui/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libbrotli-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs npm
  xvfb xauth libgl1-mesa-dri webkit2gtk-driver dbus dbus-x11 at-spi2-core python3-pyatspi
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  xdg-user-dirs xdg-utils shared-mime-info fonts-dejavu-core
  python3-fonttools python3-brotli
  libcurl4-openssl-dev libsecret-1-dev gnome-keyring
  libarchive-dev libssl-dev
  libminizip-dev zlib1g-dev unzip
  libboost-dev wrk
  libre2-dev libtomlplusplus-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libgif-dev libheif-dev libopenexr-dev libqoi-dev
  libtbb-dev libfontconfig-dev libopencv-core-dev libopencv-imgproc-dev
  webp pngcheck libjpeg-turbo-progs libheif-examples imagemagick libvips-tools
  poppler-utils libreoffice-impress-nogui
  python3-skimage
  qpdf librsvg2-bin libreoffice-writer-nogui
  ffmpeg
  matchbox-window-manager
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node and npm may come from elsewhere than Debian; only ask for them when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi

if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Several builds may set up at once: wait for dpkg instead of failing on its lock.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
  else
    echo "Missing Debian packages. Run:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

# npm ci only when the lock changed since the last install.
stamp=ui/node_modules/.pixmora-lock-stamp
if [[ ! -f "$stamp" ]] || ! cmp -s ui/package-lock.json "$stamp"; then
  (cd ui && npm ci --no-audit --no-fund)
  cp ui/package-lock.json "$stamp"
fi
