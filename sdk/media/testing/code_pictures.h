// Test helpers for code detection: pictures of QR codes and barcodes made by other
// programs (qrencode, zint), and pictures read back by another reader (zbarimg), so that
// what the system draws and reads is checked against tools it does not share code with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sdk_test {

// Runs the program with the arguments (no shell) and gives its standard output; nullopt
// when it cannot run or exits with a status other than 0.
std::optional<std::string> RunProgram(const std::vector<std::string>& argv);

// A PNG file of the QR code of the text's bytes, written by qrencode (6 pixels a
// module). An empty string on success, else what went wrong.
std::string WriteQRCodePNG(const std::string& text, const std::string& path);

// A PNG file of a barcode written by zint: `symbology` is zint's number (13 EAN-13,
// 20 Code 128, 8 Code 39, 37 UPC-E, 10 EAN-8, 25 Code 93). An empty string on success,
// else what went wrong.
std::string WriteBarcodePNG(int symbology, const std::string& data, const std::string& path);

// The bytes of the first code zbarimg finds in the picture file, with QR codes' bytes as
// they are (no guessing of their character set); nullopt when it finds none.
std::optional<std::string> DecodeWithZbarimg(const std::string& path);

// A fresh file name in the test's temporary folder.
std::string TemporaryPath(const std::string& name);

}  // namespace sdk_test
