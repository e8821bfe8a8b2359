#include "sdk/foundation/xml_parser.h"

// Debian's expat is built with DTD support; its header declares the amplification limits
// only when told so. Nothing else of the header depends on it.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <climits>

namespace sdk {
namespace {

// Entities may expand a document at most this many times over, once their output passed
// the threshold; expat's own threshold (8 MiB) would let a small reply grow that far first.
constexpr float kMaximumAmplification = 20.0f;
constexpr unsigned long long kAmplificationThreshold = 64 * 1024;

Error ParseError(int64_t code, const std::string& description) {
  Value info = Value::emptyDictionary();
  info.set(kLocalizedDescriptionKey, Value(description));
  return Error(kXMLParserErrorDomain, code, std::move(info));
}

}  // namespace

struct XMLParser::Expat {
  XML_Parser parser = nullptr;
  ~Expat() {
    if (parser) XML_ParserFree(parser);
  }
};

XMLParser::XMLParser(std::string data) : data_(std::move(data)) {}

XMLParser::~XMLParser() = default;

void XMLParser::fail(const Error& error) {
  if (error_) return;
  error_ = error;
  stopped_ = true;
  if (expat_ && expat_->parser) XML_StopParser(expat_->parser, XML_FALSE);
  if (auto delegate = delegate_.lock()) delegate->parserParseErrorOccurred(*this, error);
}

void XMLParser::abortParsing() {
  if (!stopped_) fail(ParseError(kXMLParserDelegateAborted, "The delegate aborted the parse"));
}

int64_t XMLParser::lineNumber() const {
  return expat_ && expat_->parser ? int64_t(XML_GetCurrentLineNumber(expat_->parser)) : 0;
}

int64_t XMLParser::columnNumber() const {
  return expat_ && expat_->parser ? int64_t(XML_GetCurrentColumnNumber(expat_->parser)) : 0;
}

bool XMLParser::parse() {
  if (parsed_) return false;
  parsed_ = true;
  if (data_.size() > maximumLength_ || data_.size() > size_t(INT_MAX)) {
    fail(ParseError(kXMLParserDocumentTooLarge,
                    "The document is larger than " + std::to_string(maximumLength_) + " bytes"));
    return false;
  }
  expat_ = std::make_unique<Expat>();
  expat_->parser = XML_ParserCreate(nullptr);
  XML_Parser parser = expat_->parser;
  if (!parser) {
    fail(ParseError(kXMLParserInternalError, "No parser could be made"));
    return false;
  }
  // No parameter entity and no external subset is read; without an external entity
  // handler, a reference to an external entity is skipped, never loaded.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMaximumAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kAmplificationThreshold);
  XML_SetUserData(parser, this);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<XMLParser*>(data);
        if (self->stopped_) return;
        if (++self->depth_ > kMaximumDepth) {
          self->fail(
              ParseError(kXMLParserNestedTooDeep, "Elements are nested deeper than " + std::to_string(kMaximumDepth)));
          return;
        }
        auto delegate = self->delegate_.lock();
        if (!delegate) return;
        std::map<std::string, std::string> values;
        for (const XML_Char** at = attributes; at && at[0] && at[1]; at += 2) values.emplace(at[0], at[1]);
        delegate->parserDidStartElement(*self, name, std::nullopt, std::nullopt, values);
      },
      [](void* data, const XML_Char* name) {
        auto* self = static_cast<XMLParser*>(data);
        if (self->stopped_) return;
        if (self->depth_ > 0) self->depth_--;
        if (auto delegate = self->delegate_.lock())
          delegate->parserDidEndElement(*self, name, std::nullopt, std::nullopt);
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto* self = static_cast<XMLParser*>(data);
    if (self->stopped_ || length <= 0) return;
    if (auto delegate = self->delegate_.lock())
      delegate->parserFoundCharacters(*self, std::string(text, size_t(length)));
  });

  const XML_Status status = XML_Parse(parser, data_.data(), int(data_.size()), XML_TRUE);
  if (status == XML_STATUS_OK && !error_) return true;
  if (!error_) {
    const XML_Error code = XML_GetErrorCode(parser);
    const XML_LChar* text = XML_ErrorString(code);
    std::string description = text ? text : "unknown error";
    description += " at line " + std::to_string(lineNumber()) + ", column " + std::to_string(columnNumber());
    fail(ParseError(int64_t(code), description));
  }
  return false;
}

}  // namespace sdk
