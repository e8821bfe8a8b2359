#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Only packages that are
# missing are installed, so a second run costs nothing. Every package is listed once.
set -euo pipefail

packages=(
  # Build and test tools (sqlite3: the tests build old store files with another writer;
  # python3: the layer check and the native interface's generator; clang-format: `make format`;
  # lld: the faster linker)
  cmake ninja-build g++ ccache pkg-config make python3 lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3 clang-format
  # The system's own libraries
  zlib1g-dev libsqlite3-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libminizip-dev
  libcjson-dev libprotobuf-c-dev
  # The sdk's libraries
  libssl-dev libicu-dev libidn2-dev libplist-dev libplist-utils
  # The event-driven XML parser (sdk/foundation) over expat, which bounds entity expansion
  libexpat1-dev
  # Cookies for a public suffix are refused: libpsl and the suffix list it reads
  libpsl-dev publicsuffix
  # HTTP(S) under the URL loading system over libcurl; the system's roots for trust; the
  # openssl tool makes the tests' certificates; curl is the HTTP benchmark's reference
  libcurl4-openssl-dev ca-certificates openssl curl
  # wget -p: the reference of the page-saving benchmark
  wget
  # Text: fonts by name, shaping and glyph drawing, over the fonts the text layer pins
  libfreetype-dev libharfbuzz-dev libfontconfig-dev
  fonts-open-sans fonts-dejavu fonts-liberation fonts-noto-core fonts-noto-cjk
  # Hyphenation of laid-out paragraphs: libhyphen and its English patterns
  libhyphen-dev hyphen-en-us
  # 2D drawing
  libcairo2-dev
  # The desktop window, and the X server its test opens it on (with clicks sent through
  # the server's test extension, as a person's arrive); xdotool clicks and types into the
  # browser's window in its end-to-end test; xclip is the other program whose copied text the
  # window's paste test pastes and which reads back what the browser copied
  libgtk-3-dev xvfb xauth fonts-dejavu-core libxtst-dev xdotool xclip
  # The web view's page engine (WebKitGTK), under the same X server where there is no display
  libwebkit2gtk-4.1-dev
  # Benchmarks: the Dovra VM is measured beside Lua 5.4, the blitters beside pixman, the
  # JPEG decoder beside TurboJPEG (benchmark only; nothing of the system links them)
  lua5.4 libpixman-1-dev libturbojpeg0-dev
  # The glass refresh is measured beside ImageMagick's convert (benchmark only)
  imagemagick
  # News tile text is laid out beside pango-view laying out the same text (benchmark only)
  pango1.0-tools
  # The codec tests make their JPEG corpus with cjpeg and jpegtran
  libjpeg-turbo-progs
  # The news engine's mobile country code table is checked against Debian's list of
  # mobile network operators
  mobile-broadband-provider-info
  # The WebP re-encoding tests make their pictures with cwebp and check them against dwebp
  # (also the benchmark's reference, beside cjpeg)
  webp
  # The URL tests check the URLs they make with the rfc3986 package's validator, and hosts
  # in other scripts against the idn2 tool
  python3-rfc3986 idn2
  # The page script's tests: node runs it on fixture pages in jsdom, and html5lib parses
  # the pages the response filter put it into
  nodejs node-jsdom python3-html5lib
  # QR codes: libqrencode draws the share sheet's code of a page's address, zbar reads codes
  # and barcodes in the camera's frames; the tests check the drawn code with zbarimg and
  # feed the reader codes made by qrencode and barcodes made by zint
  libqrencode-dev libzbar-dev zbar-tools qrencode zint
  # Swipe navigation's picture files and the tab gallery's snapshot files are checked with
  # pngcheck
  pngcheck
)

# One query for every package: dpkg-query prints a line for each package it knows (one
# per architecture installed) and says nothing on standard output of those it does not.
declare -A installed=()
while read -r name want flag state; do
  if [ "$want $flag $state" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update </dev/null
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
