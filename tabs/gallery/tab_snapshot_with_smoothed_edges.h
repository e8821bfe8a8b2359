// TabSnapshotWithSmoothedEdges: the still picture of a tab's page that a gallery card
// shows while it is a thumbnail, and the temporary picture a card shows while the gallery
// animates.
//
// The picture keeps a 2-point transparent ring inside its rasterized layer, so that its
// outer edges stay smooth when the card is tilted and scaled: the frame set from outside
// is enlarged by 2 points on every side before it is applied, and frame() reports it
// shrunk again. Over the picture lie the card's shading (dimAlpha), the darkening and
// trash-can icon of the close swipe, and a dark band that sweeps down while the page
// loads.
//
// The picture can leave memory for a PNG file at `tempFilePath` and come back. A view
// without a file path never writes: unloading it drops the picture and the placeholder
// sketch shows (so a private page never reaches the disk). The view counts as backed by
// its file only after its present picture was written; a failed write keeps the picture
// in memory, and a new picture is written anew.
//
// A picture restored from the tab's archive arrives as its PNG bytes (setEncodedPicture)
// and is decoded only when it is shown (reloadImage): a start that restores many tabs
// decodes none of the cards nobody looks at. The bytes stay with the picture, so that its
// file and the next archive are written from them without encoding the pixels again. A
// picture taken of the page is encoded once, when it is first written or archived, and
// its bytes serve every later write and archive until a new picture replaces it.
//
// frame() hides the base view's non-virtual getter: read the frame of this view through
// this class.
//
// Main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/gradient.h"

class TabSnapshotWithSmoothedEdges : public sdk::View {
 public:
  // The transparent ring around the picture, in points.
  static constexpr sdk::CGFloat kEdge = 2.0;
  // How long the darkening and the trash icon take to fade out after a swipe.
  static constexpr double kDarkFadeDuration = 0.5;
  // The loading band's sweep and the key its animation runs under on the band's mask.
  static constexpr double kPulseDuration = 2.0;
  static constexpr char kPulseKey[] = "pulse";

  // Null without a picture; else a view with the path, the frame and the picture.
  static std::shared_ptr<TabSnapshotWithSmoothedEdges> smoothEdgedThumbnail(std::shared_ptr<sdk::ImageView> picture,
                                                                            const sdk::CGRect& frame,
                                                                            std::string tempFilePath);
  // An empty path: a picture that is never written.
  explicit TabSnapshotWithSmoothedEdges(std::string tempFilePath);

  const char* className() const override { return "TabSnapshotWithSmoothedEdges"; }

  sdk::CGRect frame() const;
  void setFrame(const sdk::CGRect& frame) override;

  const std::shared_ptr<sdk::ImageView>& child() const { return child_; }
  // The picture; the shading, darkening and trash icon are made anew over it and both
  // swipe alphas go to 0. The same picture again changes nothing.
  void setChild(std::shared_ptr<sdk::ImageView> picture);

  sdk::CGFloat dimAlpha() const { return dimView_ ? dimView_->alpha() : 0; }
  void setDimAlpha(sdk::CGFloat alpha);
  // The close swipe's feedback: the darkening (0.8 of `alpha`) and the trash icon
  // (`alpha`). Forced, they follow the value both ways; otherwise they only grow, until a
  // value below 0.1 fades both out in kDarkFadeDuration, during which growing is ignored.
  void setDarkAlpha(sdk::CGFloat alpha, bool force);

  bool isLoadingIndicatorActive() const { return loadingIndicatorActive_; }
  void setLoadingIndicatorActive(bool active);

  bool isUnloaded() const { return !child_ || !child_->image(); }
  bool isBackedByFile() const { return backedByFile_; }
  // The picture can leave memory without being written: it is in its file, or its PNG
  // bytes are kept.
  bool isBacked() const { return backedByFile_ || !encoded_.empty(); }
  const std::string& tempFilePath() const { return tempFilePath_; }

  // The picture as PNG bytes of `scale` pixels per point, shown once decoded: the decoded
  // picture, if any, leaves memory. Bytes without the PNG signature are no picture.
  void setEncodedPicture(std::string png, double scale);
  const std::string& encodedPicture() const { return encoded_; }
  // The picture as PNG bytes and its scale, for the archive: the kept bytes, the decoded
  // picture encoded, or the file read back; empty bytes when there is no picture.
  struct StoredPicture {
    std::string png;
    double scale = 1;
  };
  StoredPicture storedPicture() const;
  // The picture for an archive that another thread may finish: its PNG bytes when they are
  // kept or filed (`png`, the file read now), else for a shown picture a function that
  // encodes it there (`make`, an encoding this view then shares); neither without a picture.
  struct PictureForArchive {
    std::string png;
    std::function<std::string()> make;
    double scale = 1;
  };
  PictureForArchive pictureForArchive() const;
  // How many times this view encoded a picture's pixels to PNG: a save of an unchanged
  // picture adds none.
  size_t pixelEncodeCount() const { return *pixelEncodes_; }

  // Writes the picture to its file; backed by it when that succeeded. False without a
  // path, a picture, or when the write failed.
  bool writeImageToFile();
  // The picture leaves memory, written to its file first unless it is there already; a
  // picture that could not be written stays. A view without a path drops its picture.
  void unloadImage();
  // Writes the picture unless it is backed and shows it read back from the file.
  void saveToFile();
  // An unloaded picture comes back from its kept bytes or from its file; one that cannot
  // be decoded leaves the view white.
  void reloadImage();

  // For tests and the gallery: the views over the picture.
  const std::shared_ptr<sdk::View>& darkeningView() const { return darkeningView_; }
  const std::shared_ptr<sdk::ImageView>& trashView() const { return trashView_; }
  const std::shared_ptr<sdk::ImageView>& stripesView() const { return stripesView_; }
  const std::shared_ptr<Gradient>& dimView() const { return dimView_; }

 private:
  sdk::CGRect insetBounds() const;
  // The shown picture's PNG encoding, made once by whoever asks first (this view on the
  // main thread, or an archive finished by the session's writer) and then shared.
  class SharedEncoding;
  // The encoding of the shown picture: the last one when it was of this picture, else a new
  // one not made yet; null without a shown picture.
  std::shared_ptr<SharedEncoding> shownEncoding() const;
  // The shown picture's PNG bytes, encoded only when the last encoding was of another
  // picture; empty without a shown picture or when encoding failed.
  const std::string& shownPictureBytes() const;
  void forgetShownEncoding() const;

  std::shared_ptr<Gradient> dimView_;
  std::shared_ptr<sdk::View> darkeningView_;
  std::shared_ptr<sdk::ImageView> trashView_;
  std::shared_ptr<sdk::ImageView> stripesView_;
  bool animating_ = false;
  bool backedByFile_ = false;
  bool loadingIndicatorActive_ = false;
  std::shared_ptr<sdk::ImageView> child_;
  std::string tempFilePath_;
  // The present picture's PNG bytes when they are known without encoding it.
  std::string encoded_;
  double encodedScale_ = 1;
  // The last encoding of a shown picture (pictures do not change, so the same picture has
  // the same bytes).
  mutable std::shared_ptr<SharedEncoding> shownEncoding_;
  // Counted by the encodings, on whichever thread makes them.
  std::shared_ptr<std::atomic<size_t>> pixelEncodes_ = std::make_shared<std::atomic<size_t>>(0);
};
