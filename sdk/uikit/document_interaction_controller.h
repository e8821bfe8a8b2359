// DocumentInteractionController: offers a local file to the other applications of the
// device through an "open in" menu. Which applications open a file comes from the
// system's MIME associations: the file name's extension gives its type (mime.types), and
// the type is opened when a mailcap entry names it (or its major type with "/*") or
// `xdg-mime query default` answers an application for it. Tests set their own answer, or
// association files of their own so that what the machine has installed plays no part.
//
// The menu itself is a recorder: presenting it shows nothing on a Linux build, and it
// stays presented until dismissMenuAnimated (the program, or a test playing the user),
// which tells the delegate.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

class DocumentInteractionController;
class View;

class DocumentInteractionControllerDelegate {
 public:
  virtual ~DocumentInteractionControllerDelegate() = default;
  virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController* /*controller*/) {}
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
 public:
  // The applications that open a file of the name (its type from its extension); the
  // file itself need not exist.
  using ApplicationLookup = std::function<std::vector<std::string>(const std::string& fileName)>;

  static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const sdk::URL& url);
  // Replaces the system's associations (tests); an empty function restores them.
  static void setApplicationLookup(ApplicationLookup lookup);
  // Where the associations are read: the files in order (the first that answers wins)
  // and whether xdg-mime is asked after them.
  struct AssociationSources {
    std::vector<std::string> mimeTypesFiles;
    std::vector<std::string> mailcapFiles;
    bool askXdgMime = true;
  };
  // The user's files ($HOME/.mime.types, $HOME/.mailcap) before the system's
  // (/etc/mime.types, /etc/mailcap), and xdg-mime.
  static AssociationSources systemAssociationSources();
  // Reads the associations from these sources instead (tests); nullopt restores the
  // system's.
  static void setAssociationSources(std::optional<AssociationSources> sources);
  // What the system's associations answer for the name.
  static std::vector<std::string> systemApplicationsForFileName(const std::string& fileName);
  // The type mime.types gives the name's extension (letter case ignored); "" when none.
  static std::string MIMETypeForFileName(const std::string& fileName);
  // The controller whose menu is presented now, if any.
  static std::shared_ptr<DocumentInteractionController> presentedController();

  DocumentInteractionController(const DocumentInteractionController&) = delete;
  DocumentInteractionController& operator=(const DocumentInteractionController&) = delete;

  const sdk::URL& URL() const { return url_; }
  std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Presents the menu of the applications that open the file; false, with nothing shown,
  // when none does (or this menu is presented already).
  bool presentOpenInMenuFromRect(const CGRect& rect, View* inView, bool animated);
  // Closes a presented menu; the delegate hears of it.
  void dismissMenuAnimated(bool animated);
  bool isMenuPresented() const { return presented_; }
  // The applications the presented menu lists.
  const std::vector<std::string>& applications() const { return applications_; }
  bool presentedAnimated() const { return animated_; }

 private:
  explicit DocumentInteractionController(const sdk::URL& url) : url_(url) {}

  const sdk::URL url_;
  std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
  bool presented_ = false;
  bool animated_ = false;
  std::vector<std::string> applications_;
};

}  // namespace sdk
