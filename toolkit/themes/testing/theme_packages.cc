/*
 * Writes theme packages as zip archives by building a Python script as text and running it once.
 * WriteThemePackages() starts from a fixed part that defines png() and write(), appends one
 * PackageCall() block for each package, saves the whole to a temporary file and hands it to
 * python3. Paths, names, authors and config entries travel as hex text, so quotes or line breaks
 * in them cannot break the script, while extraEntries goes in as code.
 */
#include "toolkit/themes/testing/theme_packages.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "sdk/foundation/url_escape.h"

namespace themes_test {
namespace {

// A Python expression giving the text back, whatever characters it holds.
std::string PythonText(const std::string& text) { return "bytes.fromhex('" + sdk::LowerHex(text) + "').decode()"; }

// A call of write() (below) that makes the package at `path`, after the function that adds
// its extra entries.
std::string PackageCall(const std::string& path, const ThemePackage& package, size_t index) {
  // Each package has a function of its own, extra0, extra1 and so on, defined just before the call
  // that passes it.
  const std::string extra = "extra" + std::to_string(index);
  std::string script = "def " + extra + "(z):\n";
  // Each line is indented by four spaces to form the function's body. For "a\nb" the first pass
  // takes "a" and sets start to 2, the second takes "b" and sets it to 4, past the size of 3,
  // which ends the loop.
  for (size_t start = 0; start < package.extraEntries.size();) {
    size_t end = package.extraEntries.find('\n', start);
    if (end == std::string::npos) end = package.extraEntries.size();
    script += "    " + package.extraEntries.substr(start, end - start) + "\n";
    start = end + 1;
  }
  // Python refuses a function without a statement, so this gives an empty extraEntries a valid
  // body.
  script += "    pass\n";
  std::string changes;
  // A removed key is passed as None, on which write() drops it from the config; the comma after
  // the last pair is allowed in a Python list.
  for (const auto& [key, value] : package.changes)
    changes += "(" + PythonText(key) + ", " + (value ? PythonText(*value) : "None") + "), ";
  auto flag = [](bool value) { return std::string(value ? "True" : "False"); };
  script += "write(" + PythonText(path) + ", " + PythonText(package.name) + ", " + PythonText(package.author) + ", " +
            flag(package.noise) + ", " + std::to_string(package.backgroundWidth) + ", " +
            std::to_string(package.backgroundHeight) + ", " + flag(package.parallax) + ", [" + changes + "], " +
            flag(package.withConfig) + ", " + extra + ")\n";
  return script;
}

}  // namespace

bool WriteThemePackage(const std::string& path, const ThemePackage& package) {
  return WriteThemePackages({{path, package}});
}

bool WriteThemePackages(const std::vector<std::pair<std::string, ThemePackage>>& packages) {
  // The fixed seed makes the noise repeatable. A picture row is a filter byte 0 and three bytes
  // for each pixel, so 25 bytes at width 8. The changes are applied after the standard keys and
  // the parallax keys, so they can replace or remove either.
  std::string script =
      "import sys, json, random, struct, zipfile, zlib\n"
      "random.seed(7)\n"
      "def png(w, h, noise):\n"
      "    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "    if noise: rows = b''.join(b'\\0' + random.randbytes(3 * w) for _ in range(h))\n"
      "    else: rows = b''.join(b'\\0' + b'\\x80\\x40\\x20' * w for _ in range(h))\n"
      "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +\n"
      "            chunk(b'IDAT', zlib.compress(rows, 1 if noise else 6)) + chunk(b'IEND', b''))\n"
      "def write(path, name, author, noise, w, h, parallax, changes, withConfig, extra):\n"
      "    config = {'Theme.Name': name, 'Theme.Author': author, 'Theme.Thumbnail': 'thumb.png',\n"
      "              'StartPage.PrimaryColor': '#FF0000', 'StartPage.SecondaryColor': '#00FF00',\n"
      "              'History.BubbleColor': '#0000FF', 'History.BubbleTextColor': '#FFFF00',\n"
      "              'StartPage.BackgroundImage': 'img/background.png'}\n"
      "    if parallax:\n"
      "        for n in (1, 2, 3): config[f'StartPage.Parallax.Layer{n}'] = f'img/layer{n}.png'\n"
      "    for key, value in changes:\n"
      "        if value is None: config.pop(key, None)\n"
      "        else: config[key] = value\n"
      "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        if withConfig: z.writestr('theme.json', json.dumps(config))\n"
      "        z.writestr('thumb.png', png(4, 3, False))\n"
      "        z.writestr('img/background.png', png(w, h, noise))\n"
      "        if parallax:\n"
      "            for n in (1, 2, 3): z.writestr(f'img/layer{n}.png', png(max(w // 2, 1), max(h // 2, 1), noise))\n"
      "        extra(z)\n";
  for (size_t i = 0; i < packages.size(); ++i) script += PackageCall(packages[i].first, packages[i].second, i);
  // mkstemps() writes the chosen name into this array, so it cannot be a constant; the 3 is the
  // length of ".py", which stays behind the replaced letters.
  char scriptPath[] = "/tmp/theme-package-XXXXXX.py";
  int fd = mkstemps(scriptPath, 3);
  if (fd < 0) return false;
  close(fd);
  std::ofstream(scriptPath) << script;
  const std::string command = std::string("python3 '") + scriptPath + "'";
  // An uncaught Python exception ends with a status other than 0, so a failure in one package
  // makes the result false for the whole run.
  const bool ok = system(command.c_str()) == 0;
  unlink(scriptPath);
  return ok;
}

}  // namespace themes_test
