/*
 * Finds a scanner code's text by searching a constant table row by row and picks its Chinese or
 * English column; a code without a row gives an empty string.
 */
#include "ScannerCodes.h"

namespace scannersdk {

namespace {

struct CodeRow {
    int code;
    const char* chinese;
    const char* english;
};

// The 25 scanner codes that have a text.
constexpr CodeRow kCodeTexts[] = {
    {0, "设备正常", "Device is OK"},
    {1, "无设备", "NO Device"},
    {2, "通讯错误", "Port error."},
    {3, "参数文件错误", "Para error"},
    {4, "未初始化", "Not init"},
    {5, "无效参数", "Para invalid"},
    {6, "超时错误", "Timeout error"},
    {7, "上盖打开", "Cover open"},
    {8, "塞卡", "Card jam"},
    {9, "内存溢出", "Memory error"},
    {10, "没有二代证信息", "NO IDCard info"},
    {11, "没有图像数据", "No Image data"},
    {12, "图像处理错误", "Image process error"},
    {13, "判断图像方向错误", "Image judge direction error"},
    {14, "关闭端口失败", "port close error"},
    {15, "身份证电子信息处理错误", "IDcard process error"},
    {16, "传感器校验错误", "Sensor calibrate error"},
    {18, "校正错误", "CIS calibrate error"},
    {19, "设备空闲", "Device free"},
    {20, "固件错误", "Firmware error"},
    {22, "设备已掉电", "Power off"},
    {23, "设备进入BOOT状态", "Boot mode"},
    {24, "退卡按键抬起", "Back card button up"},
    {25, "识别失败", "Recognise failed."},
    {28, "无效错误码", "Max error codee"},
};

} // namespace

// The search goes by the stored code and not by the position, because the numbers have gaps: the
// row at index 17 holds code 18, and code 17 matches no row.
std::string codeText(int code, bool chinese) {
    for (const CodeRow& row : kCodeTexts)
        if (row.code == code) return chinese ? row.chinese : row.english;
    return {};
}

} // namespace scannersdk
