#!/usr/bin/env bash
# Installs the Debian packages the project needs, and only those that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6opengl6-dev qt6-svg-dev libqt6svg6 fonts-dejavu-core
  libxlsxwriter-dev libzip-dev libssl-dev openssl
  libembree-dev liblz4-dev libfcl-dev
  libspnav-dev libglew-dev xvfb xauth x11-utils libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  p7zip-full xdg-utils librsvg2-bin
  poppler-utils texlive-luatex texlive-latex-base texlive-latex-extra fonts-wqy-microhei
  python3-openpyxl python3-docx
  clang-14 libclang-rt-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
