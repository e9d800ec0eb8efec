// TDeviceIDList, the window's list of announced devices: one trimmed
// announcement text per device, kept sorted by device name (letter case
// aside, then by the whole text), with a look-up of equal texts (without
// regard to letter case) in constant time, when each was last heard and how
// often it announces itself, and a bound on its length so that a flood of
// announcements cannot grow it, or the work per datagram, without end.
// GUI thread only (a plain value, no threads).
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace vantrel {

class TDeviceIDList {
 public:
  // Far more devices than any real network holds; past it new ones are
  // ignored, so the first devices (the user's own among them) stay.
  static constexpr qsizetype kMaxDevices = 256;
  // A device not heard for this many of its own announcement intervals (and
  // at least kMinQuietMs) has fallen silent.
  static constexpr int kQuietIntervals = 3;
  static constexpr int64_t kMinQuietMs = 3000;

  // Adds `text` (device `name`), heard at `now_ms`, at its sorted place and
  // returns that index; -1 when an entry equals it without regard to letter
  // case (that entry is heard again) or the list is full.
  qsizetype Add(const QString& text, const QString& name, int64_t now_ms);
  void Clear();

  qsizetype Size() const { return texts_.size(); }
  const QString& At(qsizetype index) const { return texts_.at(index); }
  // The name shown for entry `index`: the name, followed by the address in
  // parentheses where another entry has the same name.
  QString ShownName(qsizetype index) const;
  // Entry `index` has not been heard for longer than it takes to announce.
  bool Silent(qsizetype index, int64_t now_ms) const;

 private:
  struct Heard {
    int64_t last_ms;
    int64_t interval_ms;  // the latest gap between two announcements; 0 before the second
  };
  QStringList texts_;
  QStringList names_;
  std::vector<Heard> heard_;
  QSet<QString> folded_;  // the case-folded texts
};

}  // namespace vantrel
