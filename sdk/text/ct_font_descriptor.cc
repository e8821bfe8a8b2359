/*
 * Matches font requests by name, traits and weight against a fixed candidate list built on first
 * use. One entry point returns the candidates that satisfy a request, in list order; the other
 * picks a single best one and hands its PostScript name to CTFont::createWithName. Both share the
 * name test, while traits are a strict filter in the first and, for named requests, a score in the
 * second.
 */
#include "sdk/text/ct_font_descriptor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "sdk/foundation/ascii_case.h"
#include "sdk/text/font_face.h"

namespace sdk {
namespace {

using text_internal::InstalledStyle;

// fontconfig's values (fontconfig.h), kept here so that this file needs no fontconfig.
constexpr int kFcSlantRoman = 0;
constexpr int kFcWeightBold = 200;
constexpr int kFcWidthNormal = 100;
constexpr int kFcMono = 100;

// The stylistic class is left out, so it plays no part when faces of a named family are scored.
constexpr uint32_t kMatchedTraits = kCTFontItalicTrait | kCTFontBoldTrait | kCTFontCondensedTrait |
                                    kCTFontMonoSpaceTrait;

uint32_t TraitsOf(const InstalledStyle& style) {
  uint32_t traits = 0;
  if (style.slant > kFcSlantRoman) traits |= kCTFontItalicTrait;
  if (style.weight >= kFcWeightBold) traits |= kCTFontBoldTrait;
  if (style.width < kFcWidthNormal) traits |= kCTFontCondensedTrait;
  if (style.spacing == kFcMono) traits |= kCTFontMonoSpaceTrait;
  return traits;
}

// Every font a descriptor can give, made once: the system's names first, then the
// installed faces (sorted by PostScript name in the catalogue).
const std::vector<CTFontDescriptor>& Candidates() {
  // Built by the first caller; C++ makes other threads wait for a function-local static, and the
  // list is read-only afterwards.
  static const std::vector<CTFontDescriptor> candidates = [] {
    std::vector<CTFontDescriptor> all;
    const std::vector<InstalledStyle>& installed = text_internal::InstalledStyles();
    std::unordered_map<std::string, const InstalledStyle*> byName;
    // The pointers refer to elements of installed, which outlives this map. With duplicate names
    // emplace keeps the first.
    for (const InstalledStyle& style : installed) byName.emplace(style.postScriptName, &style);
    size_t count = 0;
    const text_internal::Substitute* table = text_internal::Substitutes(&count);
    for (size_t i = 0; i < count; i++) {
      auto it = byName.find(table[i].installed);
      if (it == byName.end()) continue;
      all.push_back({table[i].requested, table[i].requested, table[i].family,
                     TraitsOf(*it->second) | table[i].familyClass,
                     CTFontWeightTraitOfFontconfigWeight(it->second->weight)});
    }
    for (const InstalledStyle& style : installed)
      all.push_back({style.postScriptName, style.postScriptName, style.family.empty() ? style.postScriptName : style.family,
                     TraitsOf(style), CTFontWeightTraitOfFontconfigWeight(style.weight)});
    return all;
  }();
  return candidates;
}

bool NameMatches(const CTFontDescriptor& candidate, const std::string& name) {
  return name.empty() || EqualsIgnoringAsciiCase(candidate.postScriptName, name) ||
         EqualsIgnoringAsciiCase(candidate.familyName, name);
}

bool TraitsMatch(uint32_t candidate, uint32_t wanted) {
  const uint32_t wantedClass = wanted & kCTFontClassMaskTrait;
  // The class is compared as a whole number, not bit by bit: 12 contains the bit of 8, yet a
  // symbolic font is not a sans serif one. A wanted class of 0 accepts any.
  if (wantedClass && (candidate & kCTFontClassMaskTrait) != wantedClass) return false;
  const uint32_t plain = wanted & ~uint32_t(kCTFontClassMaskTrait);
  // Extra traits on the candidate do no harm: a request for bold also accepts bold italic.
  return (candidate & plain) == plain;
}

}  // namespace

// Interpolates linearly between the two neighbouring entries, which must stay sorted by weight.
// 190 lies halfway between 180 and 200, giving 0.3 + 0.1 * 10 / 20 = 0.35. Values beyond either
// end get that end's trait, so 215 gives 0.62.
double CTFontWeightTraitOfFontconfigWeight(int weight) {
  // fontconfig's named weights and the weight traits of the same names.
  static const std::pair<int, double> kScale[] = {
      {0, -0.8}, {40, -0.6}, {50, -0.4}, {80, 0}, {100, 0.23}, {180, 0.3}, {200, 0.4}, {205, 0.56}, {210, 0.62},
  };
  if (weight <= kScale[0].first) return kScale[0].second;
  for (size_t i = 1; i < std::size(kScale); i++) {
    if (weight <= kScale[i].first) {
      const auto& [w0, t0] = kScale[i - 1];
      const auto& [w1, t1] = kScale[i];
      return t0 + (t1 - t0) * double(weight - w0) / double(w1 - w0);
    }
  }
  return kScale[std::size(kScale) - 1].second;
}

std::vector<CTFontDescriptor> CTFontDescriptorCreateMatchingFontDescriptors(const CTFontDescriptor& request) {
  std::vector<CTFontDescriptor> matching;
  for (const CTFontDescriptor& candidate : Candidates()) {
    if (NameMatches(candidate, request.name) && TraitsMatch(candidate.symbolicTraits, request.symbolicTraits))
      matching.push_back(candidate);
  }
  return matching;
}

std::shared_ptr<CTFont> CTFontCreateWithFontDescriptor(const CTFontDescriptor& request, CGFloat size) {
  // A PostScript name stands for its whole family, whose face of the traits is taken.
  std::vector<std::string> families;
  // More than one family can be collected, since a system name and an installed face may share a
  // PostScript name.
  for (const CTFontDescriptor& candidate : Candidates())
    if (!request.name.empty() && EqualsIgnoringAsciiCase(candidate.postScriptName, request.name))
      families.push_back(candidate.familyName);
  auto inFamily = [&](const CTFontDescriptor& candidate) {
    if (NameMatches(candidate, request.name)) return true;
    for (const std::string& family : families)
      if (candidate.familyName == family) return true;
    return false;
  };
  const CTFontDescriptor* best = nullptr;
  int bestMisses = 0;
  double bestWeight = 0;
  const uint32_t wanted = request.symbolicTraits & kMatchedTraits;
  for (const CTFontDescriptor& candidate : Candidates()) {
    // Without a name the first candidate with the wanted traits and class wins, and weight is
    // ignored.
    if (request.name.empty()) {
      if (!TraitsMatch(candidate.symbolicTraits, request.symbolicTraits)) continue;
      best = &candidate;
      break;
    }
    if (!inFamily(candidate)) continue;
    // Counts traits that differ in either direction: against a wanted bold italic, a plain bold
    // face has 1 miss and a bold monospace face has 2.
    const int misses = std::popcount((candidate.symbolicTraits & kMatchedTraits) ^ wanted);
    const double weight = std::fabs(candidate.weight - request.weight);
    // Weight only breaks ties between equal misses. Both comparisons are strict, so on a full tie
    // the earlier candidate stays, which puts system names ahead of installed faces.
    if (!best || misses < bestMisses || (misses == bestMisses && weight < bestWeight)) {
      best = &candidate;
      bestMisses = misses;
      bestWeight = weight;
    }
  }
  // Going back through the name lets createWithName apply its own substitution, so a system name
  // keeps its reported names.
  return CTFont::createWithName(best ? best->postScriptName : "Helvetica", size);
}

}  // namespace sdk
