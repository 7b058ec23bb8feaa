// The live 3D mouse source: spacenavd's client library. Its events are already decoded, so
// they enter the input after the byte decoding. Without the daemon there is no device.
#include "QuorlitexGUI/src/Standalone/GUI/mouse3d/Mouse3DInput.h"

#ifdef QUORLITEX_HAS_SPNAV

#include <QSocketNotifier>

#include <spnav.h>

namespace quorlitex {

namespace {

class SpnavReportSource final : public Mouse3DReportSource {
 public:
  ~SpnavReportSource() override {
    delete notifier;
    if (open) spnav_close();
  }

  bool Start(Mouse3DInput& target) override {
    if (spnav_open() == -1) return false;
    open = true;
    input = &target;
    unsigned int vendor = 0, product = 0;
    // Older daemons do not tell the device: any supported vendor with the plain button keys.
    if (spnav_dev_usbid(&vendor, &product) == -1) vendor = 0x256F, product = 0;
    info = {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    notifier = new QSocketNotifier(spnav_fd(), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] { Drain(); });
    return true;
  }

 private:
  void Drain() {
    bool changed = false;
    spnav_event event;
    while (spnav_poll_event(&event) != 0) {
      if (event.type == SPNAV_EVENT_MOTION) {
        const spnav_event_motion& m = event.motion;
        changed = input->SetMotion(kDevice, {m.x, m.y, m.z, m.rx, m.ry, m.rz}) || changed;
      } else if (event.type == SPNAV_EVENT_BUTTON && event.button.bnum >= 0 && event.button.bnum < 32) {
        const std::uint32_t bit = 1u << event.button.bnum;
        buttons = event.button.press ? buttons | bit : buttons & ~bit;
        input->SetButtons(kDevice, info, buttons);
      }
    }
    if (changed) input->EmitPendingMotion();
  }

  static constexpr Mouse3DDevice kDevice = 1;
  bool open = false;
  Mouse3DInput* input = nullptr;
  Mouse3DDeviceInfo info;
  std::uint32_t buttons = 0;
  QSocketNotifier* notifier = nullptr;
};

}  // namespace

std::unique_ptr<Mouse3DReportSource> make_live_mouse3d_source() {
  return std::make_unique<SpnavReportSource>();
}

}  // namespace quorlitex

#else

namespace quorlitex {

std::unique_ptr<Mouse3DReportSource> make_live_mouse3d_source() { return nullptr; }

}  // namespace quorlitex

#endif
