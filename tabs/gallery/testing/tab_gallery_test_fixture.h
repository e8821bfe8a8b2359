// A gallery in a test scene's window over recording hosts, for the gallery's tests.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/testing/recording_hosts.h"

class TabGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    scene = std::make_unique<sdk_test::TestScene>();
    hosts = tabs_testing::InstallRecordingHosts();
    gallery = TabGallery::initWithIncognito(false);
    gallery->setFrame(hosts.rootView->rootBounds);
    scene->window()->addSubview(gallery);
  }
  void TearDown() override {
    gallery.reset();
    scene.reset();
  }

  // n cards titled "0", "1"... in the background, each in the scroll view with its
  // picture.
  void addCardsInBackground(int n) {
    for (int i = 0; i < n; ++i) {
      auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
      host->pageTitle = std::to_string(i);
      const size_t at = gallery->tabs().size();
      // Straight into the list, past the gallery's roads and their animations.
      gallery->TabContainer::addNewTabWithBrowserInBackgroundAtIndexRestoring(host, true, at, false);
      gallery->insertTab(card(at), at);
      card(at)->replaceWithSnapshot();
    }
    gallery->setNeedsLayout();
    gallery->layoutIfNeeded();
  }
  // n cards, the gallery open and laid out.
  void addCards(int n) {
    addCardsInBackground(n);
    gallery->setGalleryControlsVisible(true);
    gallery->setNeedsLayout();
    gallery->layoutIfNeeded();
  }
  std::shared_ptr<GalleryTab> card(size_t i) const {
    return std::dynamic_pointer_cast<GalleryTab>(gallery->tabs().at(i));
  }
  tabs_testing::RecordingContentHost& host(size_t i) const { return tabs_testing::HostOf(*card(i)); }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<TabGallery> gallery;
};
