/*
 * Lists the picture files of one folder, turns their names into reference URLs and back, and shows
 * them in a table whose taps reach a delegate. A name, whether tapped, passed to pickPhotoNamed or
 * taken from a URL, goes through PhotoPath before its file is used, so a bad name or a missing
 * file is caught there. The picker owns its screen, which points back with a plain pointer. An
 * asset lookup settles its path at once but answers later through the main queue.
 */
#include "sdk/uikit/image_picker_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/table_view_cell.h"

namespace sdk {

namespace {

namespace fs = std::filesystem;

constexpr char kMediaTypeImage[] = "public.image";
constexpr char kReferencePrefix[] = "assets-library://asset/?name=";
constexpr char kPhotosTitle[] = "Photos";
constexpr char kCellIdentifier[] = "photo";
// Written in lower case, because IsPhotoName compares them with a lowercased name; an entry with a
// capital would never match.
constexpr const char* kPhotoSuffixes[] = {".jpg", ".jpeg", ".png", ".gif", ".heic", ".webp"};

// Failures of the file system, as the platform reports them.
constexpr char kPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
Error PosixError(int code) { return Error(kPOSIXErrorDomain, code); }

// The name must be longer than the suffix, so a file called just ".jpg" is no photo. "b.JPG"
// becomes "b.jpg", whose last four characters match.
bool IsPhotoName(const std::string& name) {
  if (!OwnFolder::isPlainName(name)) return false;
  const std::string lower = AsciiLowercase(name);
  for (const char* suffix : kPhotoSuffixes) {
    std::string s = suffix;
    if (lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

// The photo's file when the library holds it as a regular file.
std::string PhotoPath(const std::string& name) {
  // Checked before the path is joined, so that a name such as "../x.jpg" cannot lead out of the
  // folder.
  if (!IsPhotoName(name)) return "";
  std::string path = PhotoLibrary::folder() + "/" + name;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file is refused too. A missing
  // file or an error is not a regular file either and gives "".
  return fs::is_regular_file(fs::symlink_status(path, ec)) ? path : "";
}

// Letters, digits and the four marks stay as they are. The rest must be escaped, since a bare '#'
// in a name would begin the URL's fragment.
std::string Escaped(const std::string& text) {
  return PercentEscape(text,
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

}  // namespace

// ---- The library ----

std::string PhotoLibrary::folder() { return AppHome::pictures(); }

std::vector<std::string> PhotoLibrary::photoNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw: a missing folder means no turn of the loop, and an error on
  // the way ends it with the names found so far.
  for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!PhotoPath(name).empty()) names.push_back(name);
  }
  // The directory's own order is unspecified. This is byte order, so "B.png" comes before "a.png".
  std::sort(names.begin(), names.end());
  return names;
}

URL PhotoLibrary::referenceURLForName(const std::string& name) {
  return URL::URLWithString(std::string(kReferencePrefix) + Escaped(name));
}

std::string PhotoLibrary::nameForReferenceURL(const URL& url) {
  std::string text = url.absoluteString();
  if (text.rfind(kReferencePrefix, 0) != 0) return "";
  // sizeof counts the terminating zero of the prefix, hence the minus one.
  std::optional<std::string> name = StringByRemovingPercentEncoding(text.substr(sizeof(kReferencePrefix) - 1));
  // The check comes after decoding because "%2F" turns into a separator only then.
  return name && IsPhotoName(*name) ? *name : "";
}

// ---- The picker's screen ----

class ImagePickerController::Screen : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit Screen(ImagePickerController* picker) : picker_(picker) {
    setTitle(kPhotosTitle);
    // The item lives in the screen's navigation item: it never outlives the picker.
    navigationItem()->setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [picker](BarButtonItem*) { picker->cancel(); }));
  }
  // A separate step after construction: the table takes a shared pointer to the screen, and none
  // exists while the screen's constructor runs.
  void attachTable(const std::shared_ptr<Screen>& self) {
    table_ = std::make_shared<TableView>(view()->bounds());
    table_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);
  }
  void viewWillAppear(bool) override {
    // Read again at each appearance, with the reload right after it, so that the table's rows and
    // names_ stay in step.
    names_ = PhotoLibrary::photoNames();
    table_->reloadData();
  }
  int64_t tableViewNumberOfRowsInSection(TableView*, int64_t) override { return int64_t(names_.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
    std::shared_ptr<TableViewCell> cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    cell->textLabel()->setText(names_.at(size_t(path.row)));
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path) override {
    // The file may have gone since the list was read; pickPhotoNamed then returns false and the
    // delegate hears nothing.
    if (path.row >= 0 && size_t(path.row) < names_.size()) picker_->pickPhotoNamed(names_[size_t(path.row)]);
  }

 private:
  // Not owned: the picker holds the screen, so a shared pointer back would keep both alive for
  // good.
  ImagePickerController* picker_;
  std::shared_ptr<TableView> table_;
  std::vector<std::string> names_;
};

ImagePickerController::ImagePickerController() : screen_(std::make_shared<Screen>(this)) {
  screen_->attachTable(screen_);
  pushViewController(screen_, false);
}

ImagePickerController::~ImagePickerController() = default;

bool ImagePickerController::pickPhotoNamed(const std::string& name) {
  if (PhotoPath(name).empty()) return false;
  // The locked pointer keeps the delegate alive during the call. Without a delegate the pick still
  // answers true.
  if (auto d = delegate())
    d->imagePickerControllerDidFinishPickingMediaWithInfo(
        this, ImagePickerMediaInfo{kMediaTypeImage, PhotoLibrary::referenceURLForName(name)});
  return true;
}

void ImagePickerController::cancel() {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(this);
}

// ---- Assets ----

AssetRepresentation::AssetRepresentation(std::string path) : path_(std::move(path)) {}

std::string AssetRepresentation::filename() const { return fs::path(path_).filename().string(); }

int64_t AssetRepresentation::size() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return int64_t(st.st_size);
}

int64_t AssetRepresentation::getBytes(uint8_t* buffer, int64_t offset, size_t length, Error* error) const {
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file || offset < 0 || fseeko(file, off_t(offset), SEEK_SET) != 0) {
    // Saved before fclose, which may change errno.
    int code = errno;
    if (file) std::fclose(file);
    if (error) *error = PosixError(code ? code : EINVAL);
    return -1;
  }
  size_t n = std::fread(buffer, 1, length, file);
  // A short count from fread can mean the end of the file or an error; only ferror tells them
  // apart.
  bool failed = std::ferror(file);
  int code = errno;
  std::fclose(file);
  if (failed) {
    if (error) *error = PosixError(code ? code : EIO);
    return -1;
  }
  return int64_t(n);
}

void PhotoLibrary::assetForURL(const URL& url, std::function<void(std::shared_ptr<Asset> asset)> result,
                               std::function<void(const Error& error)> failure) {
  std::string path = PhotoPath(PhotoLibrary::nameForReferenceURL(url));
  std::error_code ec;
  // Separates the two negative answers: a missing folder calls failure with ENOENT, while a
  // missing photo calls result with null.
  bool readable = fs::is_directory(PhotoLibrary::folder(), ec);
  DispatchQueue::main()->async([path, readable, result = std::move(result), failure = std::move(failure)] {
    if (!readable) {
      if (failure) failure(PosixError(ENOENT));
      return;
    }
    if (result) result(path.empty() ? nullptr : std::make_shared<Asset>(path));
  });
}

}  // namespace sdk
