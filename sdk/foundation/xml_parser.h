// XMLParser: the platform's event-driven XML parser. It reads one document held in memory
// and reports it to its delegate as it goes: each element's start with its attributes,
// character data, each element's end, and the first parse error. It builds no tree.
//
// It reads documents from outside (replies of other servers), so it is strict about what
// it does on their behalf:
// - no external entity and no external DTD is ever loaded: no file or URL is opened;
// - entity expansion is bounded (expat's amplification limit, started early), so a
//   document of nested entities ("billion laughs") is refused rather than expanded;
// - a document above the size limit, or nesting elements deeper than the depth limit, is
//   refused with a parse error before or while it is read.
// Namespaces are not processed: element names are reported as written, and the namespace
// URI and qualified name are absent.
//
// Thread rules: a parser belongs to the thread that calls parse(); the delegate is called
// on it, synchronously, from inside parse().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/error.h"

namespace sdk {

inline constexpr char kXMLParserErrorDomain[] = "NSXMLParserErrorDomain";
// Codes of kXMLParserErrorDomain beside expat's own error numbers, which pass through.
enum XMLParserErrorCode : int64_t {
  kXMLParserInternalError = 1,
  kXMLParserDocumentTooLarge = 1001,
  kXMLParserNestedTooDeep = 1002,
  kXMLParserDelegateAborted = 512,
};

class XMLParser;

// What the parser reports. Every method is optional. Strings are UTF-8.
class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;
  virtual void parserDidStartElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                                     const std::optional<std::string>& /*namespaceURI*/,
                                     const std::optional<std::string>& /*qualifiedName*/,
                                     const std::map<std::string, std::string>& /*attributes*/) {}
  // Character data may come in several pieces; together they are the text in order.
  virtual void parserFoundCharacters(XMLParser& /*parser*/, const std::string& /*string*/) {}
  virtual void parserDidEndElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                                   const std::optional<std::string>& /*namespaceURI*/,
                                   const std::optional<std::string>& /*qualifiedName*/) {}
  // Called once, for the first error; nothing is reported after it.
  virtual void parserParseErrorOccurred(XMLParser& /*parser*/, const Error& /*parseError*/) {}
};

class XMLParser {
 public:
  // Documents larger than this are refused unless the parser is given another limit.
  static constexpr size_t kDefaultMaximumLength = 1 << 20;
  static constexpr uint32_t kMaximumDepth = 256;

  // A parser over a copy of the document's bytes (initWithData:).
  explicit XMLParser(std::string data);
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;
  ~XMLParser();

  // Held weakly: a delegate gone before parse() ends hears nothing more.
  void setDelegate(const std::shared_ptr<XMLParserDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<XMLParserDelegate> delegate() const { return delegate_.lock(); }
  void setMaximumLength(size_t bytes) { maximumLength_ = bytes; }

  // Reads the whole document: true when it is well formed and was read to its end, false
  // after a parse error (reported to the delegate and kept in parserError()) or an abort.
  // A parser parses once; later calls answer false.
  bool parse();
  // Called from a delegate method: the parse stops with kXMLParserDelegateAborted.
  void abortParsing();
  // The error that ended the parse, if one did.
  const std::optional<Error>& parserError() const { return error_; }
  // Where the parser is in the document, 1-based lines, 0-based columns.
  int64_t lineNumber() const;
  int64_t columnNumber() const;

 private:
  struct Expat;
  void fail(const Error& error);

  std::string data_;
  std::weak_ptr<XMLParserDelegate> delegate_;
  size_t maximumLength_ = kDefaultMaximumLength;
  std::optional<Error> error_;
  std::unique_ptr<Expat> expat_;
  uint32_t depth_ = 0;
  bool parsed_ = false;
  bool stopped_ = false;
};

}  // namespace sdk
