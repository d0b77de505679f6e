// The graphics page's "Setting" button of the black settings, played by the
// test while the page has no procedure of its own: a click on button 1414
// that opens no "Detailed setting of BLACK" dialog opens one on the page's
// context, with a PageDialogRecord, as the page does.
#pragma once
#include <filesystem>

#include "platform/types.h"

class BlackButtonStandIn {
 public:
  // Loads the resource library of `driverFolder` for the dialog.
  explicit BlackButtonStandIn(const std::filesystem::path& driverFolder);
  ~BlackButtonStandIn();
  BlackButtonStandIn(const BlackButtonStandIn&) = delete;
  BlackButtonStandIn& operator=(const BlackButtonStandIn&) = delete;

  // How many dialogs the stand-in opened.
  int Opened() const { return opened_; }

 private:
  int observer_ = 0;
  HMODULE resources_ = nullptr;
  HMODULE savedResources_ = nullptr;
  int opened_ = 0;
};
