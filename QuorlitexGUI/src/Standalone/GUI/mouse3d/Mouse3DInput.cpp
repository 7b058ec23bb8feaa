/*
 * Turns 3D mouse reports into motion and key signals. Raw reports enter through HandleReports and
 * are decoded into one state per device; a source with decoded input calls SetMotion and
 * SetButtons instead. Key changes are signalled at once, while motion waits in the states until
 * EmitPendingMotion scales it by the elapsed time and sends it. A caller of SetMotion has to start
 * that pass itself.
 */
#include "QuorlitexGUI/src/Standalone/GUI/mouse3d/Mouse3DInput.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>

namespace quorlitex {

namespace {

constexpr std::uint16_t kVendors[] = {0x046D, 0x256F};

// Button number -> key code of the devices with their own tables.
constexpr int kTableC625[] = {0, 13, 14, 15, 16, 17, 18, 3, 4, 5, 6, 23, 24, 25, 26, 2, 1, 30, 31, 29, 27};
constexpr int kTableC627[] = {0, 13, 14, 3, 4, 5, 6, 23, 24, 25, 26, 2, 1, 30, 31, 27};

bool supported_vendor(std::uint16_t vendor) {
  for (std::uint16_t v : kVendors)
    if (v == vendor) return true;
  return false;
}

// Little-endian signed 16-bit value at `offset`.
int int16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  // The narrowing to 16 bits brings back the sign: the bytes FE FF join to 0xFFFE and give -2.
  // Callers check the size beforehand.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}

std::uint32_t steady_tick() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

Mouse3DInput::Mouse3DInput(QObject* parent)
    : QObject(parent), clock(steady_tick), active_window([] { return QApplication::activeWindow() != nullptr; }) {}

Mouse3DInput::~Mouse3DInput() = default;

bool Mouse3DInput::SetSource(std::unique_ptr<Mouse3DReportSource> source) {
  report_source = std::move(source);
  return report_source && report_source->Start(*this);
}

int Mouse3DInput::ButtonKey(std::uint16_t product, int number) {
  // Button 3 is key 15 on the first product, key 3 on the second and keeps its number elsewhere.
  // Numbers past a table's end give 0.
  if (product == 0xC625) return number < int(std::size(kTableC625)) ? kTableC625[number] : 0;
  if (product == 0xC627) return number < int(std::size(kTableC627)) ? kTableC627[number] : 0;
  return number;
}

void Mouse3DInput::HandleReports(const std::vector<Mouse3DReport>& reports) {
  bool changed = false;
  // DecodeReport stands left of the || so that a report is decoded even after an earlier one set
  // `changed`.
  for (const Mouse3DReport& report : reports) changed = DecodeReport(report) || changed;
  if (changed) EmitPendingMotion();
}

bool Mouse3DInput::DecodeReport(const Mouse3DReport& report) {
  if (!supported_vendor(report.info.vendor) || report.bytes.empty()) return false;
  const std::vector<std::uint8_t>& b = report.bytes;
  switch (b[0]) {
    case 1: {
      if (b.size() < 7) return false;
      DeviceState& state = states[report.device];
      state.countdown = 5;
      for (int i = 0; i < 3; ++i) state.values[i] = int16_at(b, 1 + 2 * i);
      if (b.size() < 13) return false;  // the rotation follows in a report 2
      for (int i = 0; i < 3; ++i) state.values[3 + i] = int16_at(b, 7 + 2 * i);
      state.dirty = true;
      return true;
    }
    case 2: {
      if (b.size() < 7) return false;
      DeviceState& state = states[report.device];
      state.countdown = 5;
      for (int i = 0; i < 3; ++i) state.values[3 + i] = int16_at(b, 1 + 2 * i);
      state.dirty = true;
      return true;
    }
    case 3: {
      if (b.size() < 5) return false;
      const std::uint32_t mask = std::uint32_t(b[1]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]) << 16 |
                                 std::uint32_t(b[4]) << 24;
      SetButtons(report.device, report.info, mask);
      return false;
    }
    default:
      return false;
  }
}

bool Mouse3DInput::SetMotion(Mouse3DDevice device, const std::array<int, 6>& values) {
  DeviceState& state = states[device];
  state.countdown = 5;
  for (int i = 0; i < 6; ++i) state.values[i] = values[i];
  state.dirty = true;
  return true;
}

void Mouse3DInput::SetButtons(Mouse3DDevice device, const Mouse3DDeviceInfo& info, std::uint32_t mask) {
  const auto found = masks.find(device);
  const std::uint32_t old = found == masks.end() ? 0 : found->second;
  if (mask == 0)
    masks.erase(device);
  else
    masks[device] = mask;
  for (int i = 1; i <= 32; ++i) {
    const std::uint32_t bit = 1u << (i - 1);
    // With an old mask of 5 and a new one of 6, button 1 goes up, button 2 goes down and button 3,
    // held in both, stays silent.
    if ((old & bit) == (mask & bit)) continue;
    const int key = ButtonKey(info.product, i);
    if (key == 0) continue;
    if (mask & bit)
      EmitKeyDown(device, key);
    else
      EmitKeyUp(device, key);
  }
}

void Mouse3DInput::EmitPendingMotion() {
  if (!active_window()) {
    for (auto& [device, state] : states) {
      state.values.fill(0.0);
      state.dirty = true;
    }
  }
  const std::uint32_t now = clock();
  // The step is the time since the last pass, or 1 when the tick has not moved. It is 10 at the
  // start of a movement and after more than 500 ms, which also covers a wrapped tick with its huge
  // difference.
  double dt = 10;
  if (last_emit_tick != 0) {
    const std::uint32_t d = now >= last_emit_tick ? now - last_emit_tick : last_emit_tick - now;
    dt = d == 0 ? 1 : d <= 500 ? d : 10;
  }
  auto it = states.begin();
  while (it != states.end()) {
    const Mouse3DDevice device = it->first;
    DeviceState& state = it->second;
    // A report sets the count to 5, so the fifth pass without a new one zeroes the motion. A
    // device that fell silent while others move comes to rest that way.
    if (--state.countdown <= 0) {
      state.values.fill(0.0);
    } else if (!state.dirty) {
      ++it;
      continue;
    }
    state.dirty = false;
    std::vector<double> motion(state.values.begin(), state.values.end());
    // A value of 350 after 10 ms becomes 350 * 2e-6 * 10 = 0.007.
    for (double& v : motion) v *= kScale * dt;
    bool at_rest = true;
    for (double v : state.values) at_rest = at_rest && v == 0.0;
    // The next device is remembered by its id and looked up again, as a handler of the signal may
    // change the map and leave an iterator dangling.
    auto next = std::next(it);
    const bool has_next = next != states.end();
    const Mouse3DDevice next_device = has_next ? next->first : 0;
    if (at_rest) states.erase(it);
    EmitMotion(device, motion);
    if (!has_next) break;
    it = states.find(next_device);
  }
  last_emit_tick = states.empty() ? 0 : now;
}

void Mouse3DInput::EmitMotion(Mouse3DDevice, std::vector<double>& values) { Q_EMIT OnMove3d(values); }
void Mouse3DInput::EmitKeyDown(Mouse3DDevice, int key) { Q_EMIT On3dMouseKeyDown(key); }
void Mouse3DInput::EmitKeyUp(Mouse3DDevice, int key) { Q_EMIT On3dMouseKeyUp(key); }

}  // namespace quorlitex
