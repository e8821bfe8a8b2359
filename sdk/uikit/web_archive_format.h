// The web archive: one page with the resources it uses, in one file (extension
// "webarchive"), as the platform's web view writes and shows it. A property list in the
// binary format whose top level is a dictionary:
//   "WebMainResource"  dictionary: the document (a web resource, below)
//   "WebSubresources"  array of web resources the document uses, in no particular order
// A web resource is a dictionary:
//   "WebResourceData"              data: the bytes as fetched
//   "WebResourceMIMEType"          string
//   "WebResourceURL"               string: the absolute URL it was fetched from
//   "WebResourceTextEncodingName"  string (main resource): the data's character set
//   "WebResourceFrameName"         string (main resource): "" for the top frame
// Writers may add keys of their own to the main resource; readers ignore what they do
// not know.
#pragma once

namespace web_archive_format {

inline constexpr char kExtension[] = "webarchive";
inline constexpr char kMainResourceKey[] = "WebMainResource";
inline constexpr char kSubresourcesKey[] = "WebSubresources";
inline constexpr char kResourceDataKey[] = "WebResourceData";
inline constexpr char kResourceMIMETypeKey[] = "WebResourceMIMEType";
inline constexpr char kResourceURLKey[] = "WebResourceURL";
inline constexpr char kResourceTextEncodingNameKey[] = "WebResourceTextEncodingName";
inline constexpr char kResourceFrameNameKey[] = "WebResourceFrameName";

}  // namespace web_archive_format
