// VarkHistoryPoint: the entry of a Vark page in a tab's history. Beside the base entry's
// title, URL and index it keeps what brings the page back where the user left it (the
// scroll offset and the zoom as a paint width), optionally the bytes of the page itself,
// so that a restored tab can show it without the page server, and whether the program
// already knows the entry (`external` clear) or must load it by its URL (`external` set).
//
// The bytes travel to the program through a file: a restored history hands the program
// a file URL for the entry (prepareURLForLoading), the bytes are written there just
// before the program moves to the entry (prepareForLoading) and the file is removed right
// after (afterLoading).
//
// Archived with the tab (format: browser/vark/vark_history_point_format.h); the local
// file and `external` are not archived, and a decoded point is external.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser/model/history_point.h"
#include "sdk/graphics/geometry.h"

namespace zarvo {

class VarkHistoryPoint : public HistoryPoint {
 public:
  using Bytes = std::vector<uint8_t>;

  VarkHistoryPoint() = default;

  // Makes archives of this class decode as VarkHistoryPoints; any number of calls.
  static void registerClass();

  std::shared_ptr<HistoryPoint> copy() const override;
  std::string className() const override;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;

  bool external() const { return _external; }
  void setExternal(bool external) { _external = external; }
  // The bytes of the page's whole document; null when the point holds none.
  const std::shared_ptr<const Bytes>& varkData() const { return _varkData; }
  void setVarkData(std::shared_ptr<const Bytes> data) { _varkData = std::move(data); }
  // Where the bytes are or will be written for the program; null when nowhere.
  const sdk::URL& localVark() const { return _localVark; }
  void setLocalVark(const sdk::URL& url) { _localVark = url; }
  uint32_t zoom() const { return _zoom; }
  void setZoom(uint32_t zoom) { _zoom = zoom; }
  sdk::CGPoint scrollPosition() const { return _scrollPosition; }
  void setScrollPosition(sdk::CGPoint position) { _scrollPosition = position; }

  // The URL to give the program for this entry: the file of a saved page while it
  // exists, else the local file while it exists, else (with bytes) a new file name in
  // the home's private temporary folder, chosen now and written by prepareForLoading,
  // else the entry's URL.
  sdk::URL prepareURLForLoading();
  // Moves the bytes into the local file (0600, atomically) and lets go of them. False
  // when there were bytes and a local file but the writing failed: the file is then
  // missing and the program must not be sent to it. True when there is nothing to write.
  bool prepareForLoading();
  // Removes the local file, if any, and forgets it.
  void afterLoading();

 protected:
  bool readFromCoder(const sdk::KeyedUnarchiver& coder) override;

 private:
  bool _external = true;
  std::shared_ptr<const Bytes> _varkData;
  sdk::URL _localVark;
  uint32_t _zoom = 0;
  sdk::CGPoint _scrollPosition = {0, 0};
};

}  // namespace zarvo
