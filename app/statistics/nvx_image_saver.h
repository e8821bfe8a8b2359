// NvxImageSaver: downloads the picture at a URL and saves it to the photo library (the
// context menu's "save image"). It keeps itself alive while it loads and while the save
// is pending, and gives up on a memory warning during the load. Its notifier hears the
// outcome; a saver made without one is its own notifier and tells the user in an alert.
//
// Only http and https URLs are loaded; a body larger than the image limit of the views
// (sdk::Image::kMaxFileBytes) fails the load, and one that is no whole PNG or JPEG picture
// is not saved.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/network/url_connection.h"

class NvxImageSaver;

class NvxImageSaverNotifier {
 public:
  virtual ~NvxImageSaverNotifier() = default;
  virtual void imageSaverDidFinishSaving(NvxImageSaver* saver) = 0;
  virtual void imageSaverDidFailLoadWithError(NvxImageSaver* saver, const sdk::Error& error) = 0;
};

class NvxImageSaver : public sdk::URLConnectionDelegate,
                      public NvxImageSaverNotifier,
                      public std::enable_shared_from_this<NvxImageSaver> {
 public:
  // Seconds between the end of the load and the save.
  static constexpr double kSaveDelay = 0.5;

  // initWithNotifier: the notifier is held weakly; null makes the saver its own.
  static std::shared_ptr<NvxImageSaver> initWithNotifier(std::weak_ptr<NvxImageSaverNotifier> notifier);
  // NvxImageSaver_start: a saver that loads the URL; the caller need keep no reference.
  static std::shared_ptr<NvxImageSaver> start(const sdk::URL& url, std::weak_ptr<NvxImageSaverNotifier> notifier);
  // The runtime's saveImageFromURL slot: a saver without a notifier for the URL's text.
  static void saveImageFromURL(void* context, const char* url);
  ~NvxImageSaver() override;

  void loadImageFromUrl(const sdk::URL& url);
  const sdk::URL& url() const { return url_; }

  // sdk::URLConnectionDelegate
  void connectionDidReceiveData(sdk::URLConnection& connection, const std::string& data) override;
  void connectionDidFinishLoading(sdk::URLConnection& connection) override;
  void connectionDidFailWithError(sdk::URLConnection& connection, const sdk::Error& error) override;

  // As its own notifier: an alert without title, "finished" or "failed".
  void imageSaverDidFinishSaving(NvxImageSaver* saver) override;
  void imageSaverDidFailLoadWithError(NvxImageSaver* saver, const sdk::Error& error) override;

 private:
  NvxImageSaver() = default;
  void didReceiveMemoryWarning();
  void stopObserving();
  void save();
  // Tells the notifier and lets the saver go.
  void finish(const std::optional<sdk::Error>& error);
  std::shared_ptr<NvxImageSaverNotifier> notifier();

  std::weak_ptr<NvxImageSaverNotifier> notifier_;
  bool ownNotifier_ = false;
  sdk::URL url_;
  std::string data_;
  std::shared_ptr<sdk::URLConnection> connection_;
  // The saver's own reference while it works.
  std::shared_ptr<NvxImageSaver> self_;
  bool observing_ = false;
};
