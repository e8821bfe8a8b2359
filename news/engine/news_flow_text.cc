/*
 * Looks up a country by mobile country code and rewrites the line breaks of a text. The lookup
 * searches a table that the first call sorts in place, and that table with its once flag is the
 * only state kept between calls. The rewriting keeps no state: it copies the text in one pass into
 * a buffer that the caller then owns. Both report "nothing to give" as null, so callers must check
 * before using the result.
 */
#include "news/engine/news_flow_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One pair of code and country. Neither side is unique: 404 and 405 both give "in", while 234 has
// four rows.
struct CodeRow {
  uint32_t code;
  const char* country;
};

// Mobile country codes (ITU-T E.212) and their countries. Eight codes stand for more than
// one country (212, 234, 293, 310, 338, 340, 425, 505); any of their rows may be found.
// Kosovo's own code (221) and the third code of the United States (312) are those that
// Debian's list of operators (mobile-broadband-provider-info) names them with.
// clang-format off
CodeRow gRows[] = {
    {412, "af"}, {276, "al"}, {603, "dz"}, {544, "as"}, {213, "ad"}, {631, "ao"}, {365, "ai"}, {344, "ag"},
    {722, "ar"}, {283, "am"}, {363, "aw"}, {505, "au"}, {232, "at"}, {400, "az"}, {364, "bs"}, {426, "bh"},
    {470, "bd"}, {342, "bb"}, {257, "by"}, {206, "be"}, {702, "bz"}, {616, "bj"}, {350, "bm"}, {338, "bm"},
    {310, "bm"}, {402, "bt"}, {736, "bo"}, {218, "ba"}, {652, "bw"}, {724, "br"}, {348, "vg"}, {528, "bn"},
    {284, "bg"}, {613, "bf"}, {642, "bi"}, {456, "kh"}, {624, "cm"}, {302, "ca"}, {625, "cv"}, {346, "ky"},
    {623, "cf"}, {622, "td"}, {730, "cl"}, {460, "cn"}, {732, "co"}, {654, "km"}, {629, "cg"}, {548, "ck"},
    {712, "cr"}, {219, "hr"}, {368, "cu"}, {280, "cy"}, {230, "cz"}, {630, "cd"}, {238, "dk"}, {638, "dj"},
    {366, "dm"}, {370, "do"}, {514, "tl"}, {740, "ec"}, {602, "eg"}, {706, "sv"}, {627, "gq"}, {657, "er"},
    {248, "ee"}, {636, "et"}, {288, "fo"}, {542, "fj"}, {244, "fi"}, {208, "fr"}, {547, "pf"}, {628, "ga"},
    {607, "gm"}, {282, "ge"}, {262, "de"}, {620, "gh"}, {266, "gi"}, {202, "gr"}, {290, "gl"}, {352, "gd"},
    {340, "gp"}, {310, "gu"}, {704, "gt"}, {234, "gg"}, {611, "gn"}, {632, "gw"}, {738, "gy"}, {372, "ht"},
    {708, "hn"}, {454, "hk"}, {216, "hu"}, {274, "is"}, {404, "in"}, {405, "in"}, {510, "id"}, {432, "ir"},
    {418, "iq"}, {272, "ie"}, {234, "im"}, {425, "il"}, {222, "it"}, {612, "ci"}, {338, "jm"}, {440, "jp"},
    {234, "je"}, {416, "jo"}, {401, "kz"}, {639, "ke"}, {545, "ki"}, {467, "kp"}, {450, "kr"}, {212, "xk"},
    {293, "xk"}, {221, "xk"}, {419, "kw"}, {437, "kg"}, {457, "la"}, {247, "lv"}, {415, "lb"}, {651, "ls"}, {618, "lr"},
    {606, "ly"}, {295, "li"}, {246, "lt"}, {270, "lu"}, {455, "mo"}, {294, "mk"}, {646, "mg"}, {650, "mw"},
    {502, "my"}, {472, "mv"}, {610, "ml"}, {278, "mt"}, {340, "mq"}, {609, "mr"}, {617, "mu"}, {334, "mx"},
    {550, "fm"}, {259, "md"}, {212, "mc"}, {428, "mn"}, {297, "me"}, {354, "ms"}, {604, "ma"}, {643, "mz"},
    {414, "mm"}, {649, "na"}, {536, "nr"}, {429, "np"}, {204, "nl"}, {362, "an"}, {546, "nc"}, {530, "nz"},
    {710, "ni"}, {614, "ne"}, {621, "ng"}, {555, "nu"}, {505, "nf"}, {242, "no"}, {422, "om"}, {410, "pk"},
    {552, "pw"}, {425, "ps"}, {714, "pa"}, {537, "pg"}, {744, "py"}, {716, "pe"}, {515, "ph"}, {260, "pl"},
    {268, "pt"}, {330, "pr"}, {427, "qa"}, {647, "re"}, {226, "ro"}, {250, "ru"}, {635, "rw"}, {356, "kn"},
    {358, "lc"}, {308, "pm"}, {360, "vc"}, {549, "ws"}, {292, "sm"}, {626, "st"}, {420, "sa"}, {608, "sn"},
    {220, "rs"}, {633, "sc"}, {619, "sl"}, {525, "sg"}, {231, "sk"}, {293, "si"}, {540, "sb"}, {637, "so"},
    {655, "za"}, {659, "ss"}, {214, "es"}, {413, "lk"}, {634, "sd"}, {746, "sr"}, {653, "sz"}, {240, "se"},
    {228, "ch"}, {417, "sy"}, {466, "tw"}, {436, "tj"}, {640, "tz"}, {520, "th"}, {615, "tg"}, {539, "to"},
    {374, "tt"}, {605, "tn"}, {286, "tr"}, {438, "tm"}, {338, "tc"}, {376, "tc"}, {553, "tv"}, {641, "ug"},
    {255, "ua"}, {424, "ae"}, {234, "gb"}, {235, "gb"}, {310, "us"}, {311, "us"}, {312, "us"}, {313, "us"}, {316, "us"},
    {748, "uy"}, {434, "uz"}, {541, "vu"}, {225, "va"}, {734, "ve"}, {452, "vn"}, {421, "ye"}, {645, "zm"},
    {648, "zw"},
};
// clang-format on

std::once_flag gSorted;

}  // namespace

// The result points to a string literal of the table, so it stays valid for the whole run and must
// not be freed.
const char* MobileCountryCode_toCountry(uint32_t code) {
  // Sorted in place once, before the first search; no search reads it while it moves.
  std::call_once(gSorted, [] {
    // The binary search below needs ascending codes, and the rows are not written in that order. A
    // stable sort keeps rows of equal code in their written order, so 234 gives "gg", the first of
    // its rows.
    std::stable_sort(std::begin(gRows), std::end(gRows),
                     [](const CodeRow& a, const CodeRow& b) { return a.code < b.code; });
  });
  const CodeRow* row = std::lower_bound(std::begin(gRows), std::end(gRows), code,
                                        [](const CodeRow& r, uint32_t c) { return r.code < c; });
  // The search yields the first row whose code is not less than the one asked for, which need not
  // be a match: 100 lands on the row of 202, and 999 on the end, which must not be read.
  return row != std::end(gRows) && row->code == code ? row->country : nullptr;
}

// Reads at i and writes at a separate index, since a run of breaks may shrink. The caller releases
// the result with std::free. A null text gives null too.
char* NewsFlowText_normalizeLineBreaks(const char* text) {
  if (!text || !std::strpbrk(text, "\r\n")) return nullptr;
  // Never longer than the text: a break of one character becomes one, a run of two or
  // more becomes two.
  size_t length = std::strlen(text);
  // The extra byte is for the terminator. "a\n\n\nb" takes 6 bytes and uses 5 of them.
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (!out) return nullptr;
  size_t at = 0;
  for (size_t i = 0; i < length;) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out[at++] = c;
      i++;
      continue;
    }
    size_t end = i + 1;
    // Reading text[end] is in bounds because end is at most length, where the terminator stands.
    // Without this step the LF of a CR LF would count as a second break and turn "a\r\nb" into two
    // paragraphs.
    if (c == '\r' && text[end] == '\n') end++;  // one break
    // Another break character after the first break means a run. In "a\n\rb" the CR follows a
    // complete break, so the two count separately and give a blank line.
    if (text[end] == '\r' || text[end] == '\n') {
      while (text[end] == '\r' || text[end] == '\n') end++;
      out[at++] = '\n';
      out[at++] = '\n';
    } else {
      out[at++] = ' ';
    }
    // Continues after the whole run, so none of its characters is counted again.
    i = end;
  }
  out[at] = 0;
  return out;
}
