/*
 * Holds the bilingual texts in one constant table and finds a row by using the enumerator's value
 * as its index. That works only while rows and enumerators stand in the same order, which is
 * checked during compilation. Scanner codes are not in this table; codeText passes them on to the
 * SDK binding and only translates the language into its flag.
 */
#include "Texts.h"

#include "ScannerCodes.h"

#include <array>
#include <utility>

namespace demo {
namespace {

// One row of the table. Both texts must be present, since callers build a std::string straight
// from the pointer they get, and a null pointer there is undefined behaviour.
struct Pair {
    Text id;
    const char* chinese;
    const char* english;
};

// Rows in the order of the enumeration, so that a lookup is an index.
constexpr Pair kTexts[] = {
    {Text::Welcome, "欢迎使用证件扫描仪演示程序!", "Welcome to use IDCard Scanner Demo."},
    {Text::NoDevice, "无设备", "No Device"},
    {Text::GetDeviceOk, "获取成功", "Get Device OK."},
    {Text::StartScanFailed, "启动扫描失败", "Start Scan failed."},
    {Text::StartScanOk, "启动扫描成功", "Start Scan OK."},
    {Text::ScanFinished, "扫描已停止。", "Scan finished."},
    {Text::TimeoutRetain, "通道内有卡，超时吞卡。", "Timeout, retain card."},
    {Text::DeviceError, "设备出错，请进行排错", "Device error, please check it."},
    {Text::StartScanCard, "开始证件扫描。", "Start scan card."},
    {Text::ReadingCardInfo, "正在读取二代证信息...", "Reading card info."},
    {Text::ReadingImage, "正在读取图像", "Reading image"},
    {Text::BackingCard, "正在退卡...", "Start to back card."},
    {Text::ScanImageOk, "扫描完成", "Scan image ok."},
    {Text::CardTakenAway, "卡被取走。", "Card has been taken away"},
    {Text::ScanThreadOn, "正在运行扫描线程，请先停止。", "Scan thread is on, please stop it first"},
    {Text::OpenPortFailed, "打开端口失败", "Open port failed."},
    {Text::FwVersionFailed, "获取当前版本信息失败", "get current FW version failed."},
    {Text::CurrentFwVersion, "当前版本信息:%s", "Current FW version :%s"},
    {Text::FwDownloadFinished, "固件升级完成。", "FW download finished."},
    {Text::CisCalibrateOk, "CIS校正成功", "CIS calibrate OK."},
    {Text::SensorCalibrateOk, "传感器校验成功", "Sensor calibrate OK."},
    {Text::WaitForFirmwareUpdate, "固件升级中，请在升级完成后再试。", "FW update in progress, try again when it has finished."},
    {Text::FileNotPassable, "无法把文件路径传给扫描仪。", "The file's path cannot be passed to the scanner."},
    {Text::GroupScanImage, "扫描图像区", "ScanImage"},
    {Text::LabelSwitch, "切换图像：", "Switch:"},
    {Text::GroupCardInfo, "证件信息", "CardInfo"},
    {Text::GroupHkCard, "港澳通行证", "HK Card"},
    {Text::GroupTwCard, "台湾居民通行证", "TW Card"},
    {Text::ButtonCtrlVersion, "控件版本", "CtrlVersion"},
    {Text::ButtonInputCode, "输入码", "InputCode"},
    {Text::ButtonValidation, "验证码", "Validation"},
    {Text::GroupScan, "扫描", "Scan"},
    {Text::ButtonEnumerate, "枚举设备(&E)", "EnumDev"},
    {Text::ButtonSettings, "参数设置(&P)", "Setting"},
    {Text::ButtonStartScan, "启动扫描(&S)", "StartScan"},
    {Text::ButtonStopScan, "停止扫描(&T)", "StopScan"},
    {Text::ButtonClearInfo, "清空信息(&L)", "ClearInfo"},
    {Text::GroupMaintain, "维护", "Maintain"},
    {Text::ButtonCisCalibrate, "CIS校正(&C)", "CISCalibrate"},
    {Text::ButtonSensorCalibrate, "传感器校验(&A)", "SensorCalibrate"},
    {Text::ButtonFwUpdate, "固件升级(&U)", "FWUpdate"},
    {Text::ButtonExit, "退出(&X)", "Exit"},
    {Text::LabelImageFormat, "图像格式：", "ImageFormat："},
    {Text::LabelScanLight, "扫描光源：", "ScanLight："},
    {Text::LabelAfterScan, "扫描后动作：", "AfterScan："},
    {Text::LabelResolution, "分辨率：", "Resolutioin："},
    {Text::LabelScanTimes, "连续扫描次数：", "ScanTimes："},
    {Text::CheckReadCardInfo, "电子信息识读：", "read card info"},
    {Text::CheckMerge, "正反面图像合并", "front-back merge"},
    {Text::ButtonOk, "确定(&O)", "OK"},
    {Text::ButtonCancel, "取消(&C)", "Cancel"},
};

// Compares each row's id with its position. NoDevice has the value 1 and must be row 1; if it
// changed places with GetDeviceOk, row 1 would carry the value 2 and the result would be false.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
    return true;
}
// A new text therefore goes to the same place in the enumeration and in the table. A row left out
// in the middle moves all later ones up by one and stops the build here, instead of showing wrong
// texts at run time.
static_assert(inEnumOrder(), "text rows must follow the order of Text");

} // namespace

// The id is used without a range check, so it must be a real enumerator. The pointer refers to a
// string literal: it stays valid for the whole run and must not be freed.
const char* text(Text id, Language language) {
    const Pair& row = kTexts[static_cast<std::size_t>(id)];
    return language == Language::Chinese ? row.chinese : row.english;
}

// The scannersdk:: prefix is needed because the binding's function has the same name as this one.
std::string codeText(int code, Language language) {
    return scannersdk::codeText(code, language == Language::Chinese);
}

} // namespace demo
