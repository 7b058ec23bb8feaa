#pragma once
// Six-axis 3D mice: report decoding, button tables and motion timing. The reports reach the
// object through a report source (the platform's input service); the decoded motion leaves
// as one signal with six values per device, the buttons as key-down and key-up signals.

#include <QObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorlitex {

class Mouse3DInput;

// Identifies one device of a report source.
using Mouse3DDevice = std::uint64_t;

struct Mouse3DDeviceInfo {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// One HID report of a device as the input service hands it over.
struct Mouse3DReport {
  Mouse3DDevice device = 0;
  Mouse3DDeviceInfo info;
  std::vector<std::uint8_t> bytes;  // report id first
};

// Where reports come from. A source delivers to the input it was started with, on the GUI
// thread; it stops when destroyed.
class Mouse3DReportSource {
 public:
  virtual ~Mouse3DReportSource() = default;
  // False when there is no device service (then nothing is ever delivered).
  virtual bool Start(Mouse3DInput& input) = 0;
};

// The live source of this platform: spacenavd when its daemon runs; null otherwise.
std::unique_ptr<Mouse3DReportSource> make_live_mouse3d_source();

class Mouse3DInput : public QObject {
  Q_OBJECT
 public:
  struct DeviceState {
    int countdown = 0;
    bool dirty = false;
    std::array<double, 6> values{};  // translation x, y, z, rotation x, y, z
  };

  static constexpr double kScale = 8e-6 * 0.25;  // base scale times speed factor

  explicit Mouse3DInput(QObject* parent = nullptr);
  ~Mouse3DInput() override;

  // The millisecond tick and the active-window test (defaults: a steady clock, the
  // application's active window).
  void SetClock(std::function<std::uint32_t()> tick) { clock = std::move(tick); }
  void SetActiveWindowTest(std::function<bool()> test) { active_window = std::move(test); }
  // Starts reading from `source` (replacing any earlier one); false when it has no service.
  bool SetSource(std::unique_ptr<Mouse3DReportSource> source);

  // A batch of reports as one native message brings them: each decoded in order, then the
  // pending motion emitted when one of them changed it.
  void HandleReports(const std::vector<Mouse3DReport>& reports);
  // One report; true when it changed motion that is ready to be emitted.
  bool DecodeReport(const Mouse3DReport& report);
  // Decoded input of services that do the byte decoding themselves: a full motion report, and
  // the button mask of a report 3.
  bool SetMotion(Mouse3DDevice device, const std::array<int, 6>& values);
  void SetButtons(Mouse3DDevice device, const Mouse3DDeviceInfo& info, std::uint32_t mask);
  void EmitPendingMotion();

  // Key code of button `number` (1..32) of a device; 0 for none.
  static int ButtonKey(std::uint16_t product, int number);

  const std::map<Mouse3DDevice, DeviceState>& device_states() const { return states; }
  const std::map<Mouse3DDevice, std::uint32_t>& button_masks() const { return masks; }
  std::uint32_t last_emit() const { return last_emit_tick; }

 Q_SIGNALS:
  void OnMove3d(std::vector<double>& motionData);
  void On3dMouseKeyDown(int virtualKeyCode);
  void On3dMouseKeyUp(int virtualKeyCode);

 protected:
  virtual void EmitMotion(Mouse3DDevice device, std::vector<double>& values);
  virtual void EmitKeyDown(Mouse3DDevice device, int key);
  virtual void EmitKeyUp(Mouse3DDevice device, int key);

 private:
  std::map<Mouse3DDevice, DeviceState> states;
  std::map<Mouse3DDevice, std::uint32_t> masks;
  std::uint32_t last_emit_tick = 0;
  std::function<std::uint32_t()> clock;
  std::function<bool()> active_window;
  std::unique_ptr<Mouse3DReportSource> report_source;
};

}  // namespace quorlitex
