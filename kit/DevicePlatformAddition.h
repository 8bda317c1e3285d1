#pragma once
// The older, shorter model table and two capability questions.
#include <string>
#include <string_view>

// The model code of this device (as UIDeviceHardware::platform).
std::string platform();
// Its name from the 14-row table, or the code itself.
std::string platformString();
// False on the first-generation devices and simulators named in the table.
bool supportOCR();
// True for "Simulator" and "x86_64".
bool isSimulator();

// The look-ups behind them, for any code or name.
std::string platformStringForCode(std::string_view code);
bool supportOCRForName(std::string_view name);
bool isSimulatorName(std::string_view name);
