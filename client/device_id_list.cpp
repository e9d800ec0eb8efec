// The window's list of announced devices (see device_id_list.h).
#include "client/device_id_list.h"

#include <algorithm>

#include "client/announcement.h"

namespace vantrel {

qsizetype TDeviceIDList::Add(const QString& text, const QString& name, int64_t now_ms) {
  const QString folded = text.toCaseFolded();
  if (folded_.contains(folded)) {
    // folded_ only tells whether a match exists; finding its index still takes a linear search
    // over the texts.
    const qsizetype index = std::find_if(texts_.begin(), texts_.end(),
                                         [&](const QString& entry) { return entry.toCaseFolded() == folded; }) -
                            texts_.begin();
    Heard& heard = heard_[index];
    // E.g. heard at 1000 ms and again at 3500 ms gives an interval of 2500 ms.
    heard.interval_ms = now_ms - heard.last_ms;
    heard.last_ms = now_ms;
    return -1;
  }
  // This check comes after the duplicate case, so known devices are still heard again when the
  // list is full.
  if (texts_.size() >= kMaxDevices) return -1;
  const auto before = [&](qsizetype k) {
    const int by_name = QString::compare(name, names_[k], Qt::CaseInsensitive);
    return by_name < 0 || (by_name == 0 && QString::compare(text, texts_[k], Qt::CaseInsensitive) < 0);
  };
  // The new entry goes before the first entry it sorts ahead of: with names "Cam" and "Door",
  // adding "Bell" gives index 0.
  qsizetype index = 0;
  while (index < texts_.size() && !before(index)) ++index;
  folded_.insert(folded);
  texts_.insert(index, text);
  names_.insert(index, name);
  // The three lists stay parallel by index, and folded_ mirrors texts_.
  heard_.insert(heard_.begin() + index, Heard{now_ms, 0});
  return index;
}

void TDeviceIDList::Clear() {
  texts_.clear();
  names_.clear();
  heard_.clear();
  folded_.clear();
}

QString TDeviceIDList::ShownName(qsizetype index) const {
  const QString& name = names_.at(index);
  for (qsizetype k = 0; k < names_.size(); ++k) {
    if (k != index && QString::compare(names_[k], name, Qt::CaseInsensitive) == 0) {
      const auto address = AnnouncedAddress(texts_.at(index).toStdString());
      return name + " (" + QString::fromStdString(address.value_or("?")) + ")";
    }
  }
  return name;
}

bool TDeviceIDList::Silent(qsizetype index, int64_t now_ms) const {
  const Heard& heard = heard_.at(index);
  // With an interval of 2000 ms the limit is 6000 ms; a device heard only once (interval 0) falls
  // silent after 3000 ms.
  return now_ms - heard.last_ms > std::max<int64_t>(kMinQuietMs, kQuietIntervals * heard.interval_ms);
}

}  // namespace vantrel
