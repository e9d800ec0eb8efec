// TVantrelForm's device discovery: the listener IdUDPServer1, the
// announcement handler and the device list's change handler, and the
// station-name step of the create handler. All of it runs on the GUI thread;
// the listener's own threads only hand datagrams over (udp_listener.h).
#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QTimer>
#include <string_view>

#include "client/VantrelUnit.h"
#include "client/announcement.h"
#include "client/mask_edit.h"
#include "client/station_name.h"
#include "client/udp_listener.h"

namespace vantrel {

std::uint16_t AnnouncementPort = 51033;

}  // namespace vantrel

void TVantrelForm::StartDeviceDiscovery() {
  connect(DeviceIDComboBox, &QComboBox::activated, this, [this] { DeviceIDComboBoxChange(DeviceIDComboBox); });
  IdUDPServer1 = new TUdpListener(this);
  IdUDPServer1->setObjectName("IdUDPServer1");
  // A port that cannot be bound throws out of the window's creation.
  IdUDPServer1->Start(vantrel::AnnouncementPort, [this](const QByteArray& data) { IdUDPServer1UDPRead(data); });
  // Devices that fall silent are greyed (never dropped: a device may be slow
  // to announce itself); the list is at most about twelve rows high, its
  // names elided, no wider than the field.
  DeviceIDComboBox->setMaxVisibleItems(12);
  DeviceIDComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DeviceIDComboBox->view()->setTextElideMode(Qt::ElideRight);
  auto* silence = new QTimer(this);
  silence->setObjectName("DeviceSilenceTimer");
  connect(silence, &QTimer::timeout, this, [this] { ShowDeviceList(); });
  silence->start(1000);
}

void TVantrelForm::FormStationName() {
  LocalName = QString::fromStdString(vantrel::StationName(vantrel::GetLocalIP()));
}

void TVantrelForm::IdUDPServer1UDPRead(const QByteArray& AData) {
  if (ConnectionOpen()) return;
  const auto announcement = vantrel::ParseAnnouncement(std::string_view(AData.constData(), AData.size()));
  if (!announcement) return;
  const QString text = QString::fromStdString(announcement->text);
  // Taken before adding: the first item added to an empty list becomes
  // current by itself, without the change event.
  const bool none_selected = DeviceIDComboBox->currentIndex() < 0;
  const qsizetype index =
      DeviceIDList->Add(text, QString::fromStdString(announcement->name), QDateTime::currentMSecsSinceEpoch());
  if (index < 0) return ShowDeviceList();
  DeviceIDComboBox->insertItem(static_cast<int>(index), QString());
  ShowDeviceList();
  if (none_selected) {
    DeviceIDComboBox->setCurrentIndex(0);
    DeviceIDComboBoxChange(this);
  }
}

void TVantrelForm::ShowDeviceList() {
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  for (qsizetype k = 0; k < DeviceIDList->Size() && k < DeviceIDComboBox->count(); ++k) {
    const int item = static_cast<int>(k);
    const bool silent = DeviceIDList->Silent(k, now);
    DeviceIDComboBox->setItemText(item, DeviceIDList->ShownName(k));
    DeviceIDComboBox->setItemData(item, silent ? QVariant(QColor(vantrel::kCaptionGrey)) : QVariant(),
                                  Qt::ForegroundRole);
    DeviceIDComboBox->setItemData(item, DeviceIDList->At(k) + (silent ? " \u2014 not heard for a while" : ""),
                                  Qt::ToolTipRole);
  }
}

void TVantrelForm::DeviceIDComboBoxChange(QObject*) {
  const int index = DeviceIDComboBox->currentIndex();
  const bool chosen = index >= 0 && index < DeviceIDList->Size();
  if (chosen) {
    if (const auto address = vantrel::AnnouncedAddress(DeviceIDList->At(index).toStdString()))
      DeviceIPEdit->setText(QString::fromStdString(*address));
  }
  ConnectBtn->setEnabled(chosen);
  ShowPinCode(QString());
  ShowIdleStatus();
}
