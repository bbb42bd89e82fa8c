/*
 * Keeps the outcome of an operation as a number and finds its text only when asked. A table of
 * codes and messages backs the lookup, and each result points to its table instead of copying it.
 * Code 999 bypasses the table and returns the text stored with it. The location is set separately
 * from the code, so a caller reporting a failure sets both before calling Print.
 */
#include "CResult.h"

#include <cstdio>

// Codes 0-69 are the service's own; 0x0A0000xx are those of the token
// interface standard; 0x0A1000xx are the device library's extensions.
const ErrorMsg_st PDF_ErrorMsgList[PDF_ErrorMsgCount] = {
    {0, "成功"},
    {1, "私钥加密数据失败"},
    {2, "私钥解密数据失败"},
    {3, "生成RSA密钥对失败"},
    {4, "生成SM2密钥对失败"},
    {5, "保存证书失败"},
    {6, "生成RSA密钥对类型错误"},
    {7, "枚举设备失败"},
    {8, "连接设备失败"},
    {9, "获取设备信息失败"},
    {10, "获取设备状态失败"},
    {11, "创建容器失败"},
    {12, "生成P10请求失败"},
    {13, "加载SKF库失败"},
    {14, "枚举应用失败"},
    {15, "删除应用失败"},
    {16, "创建应用失败"},
    {17, "打开应用失败"},
    {18, "枚举容器失败"},
    {19, "打开容器失败"},
    {20, "获取文件信息失败"},
    {21, "读文件失败"},
    {22, "密码不正确"},
    {23, "关闭容器失败"},
    {24, "关闭应用失败"},
    {25, "关闭设备失败"},
    {26, "证书已存在"},
    {27, "初始化失败"},
    {28, "获取USB信息失败"},
    {29, "监测设备状态失败"},
    {30, "删除容器失败"},
    {31, "导入证书失败"},
    {32, "该容器已申请过证书"},
    {34, "初始化CURL失败"},
    {35, "连接服务器失败"},
    {36, "发送请求失败"},
    {37, "调用公有云证书申请接口失败"},
    {38, "下载证书失败"},
    {39, "Json 格式化失败"},
    {40, "向算法引擎中增加摘要算法失败"},
    {41, "找不到指定的算法引擎"},
    {42, "提供的摘要与算法规定的摘要长度不一致"},
    {43, "摘要请求失败"},
    {44, "签名发送失败"},
    {45, "获取时间戳失败"},
    {46, "数据d2i失败"},
    {47, "数据i2d失败"},
    {48, "密文长度错误"},
    {49, "SM2解密失败"},
    {51, "导入数字信封失败"},
    {52, "导入加密证书失败"},
    {53, "SM2签名失败"},
    {54, "USB设备类型错误"},
    {55, "写入文件失败"},
    {56, "调用公有云获取印章失败"},
    {57, "修改密码失败"},
    {58, "密码不能少于六位数"},
    {59, "DORI解锁失败"},
    {60, "Dori密码尚未锁定，不需要解锁"},
    {61, "该容器无签名证书"},
    {62, "该Dori已存在数字证书"},
    {63, "数字信封解密失败"},
    {64, "数据解密失败"},
    {65, "导出公钥失败"},
    {66, "申请国密印章失败"},
    {67, "生成SM2P10失败"},
    {68, "生成RSAP10失败"},
    {69, "设备认证失败"},
    {0x0A000001, "失败"},
    {0x0A000002, "异常错误"},
    {0x0A000003, "不支持的服务"},
    {0x0A000004, "文件操作错误"},
    {0x0A000005, "无效的句柄"},
    {0x0A000006, "无效的参数"},
    {0x0A000007, "读文件错误"},
    {0x0A000008, "写文件错误"},
    {0x0A000009, "名称长度错误"},
    {0x0A00000A, "密钥用途错误"},
    {0x0A00000B, "模的长度错误"},
    {0x0A00000C, "未初始化"},
    {0x0A00000D, "对象错误"},
    {0x0A00000E, "内存错误"},
    {0x0A00000F, "超时"},
    {0x0A000010, "输入数据长度错误"},
    {0x0A000011, "输入数据错误"},
    {0x0A000012, "生成随机数错误"},
    {0x0A000013, "HASH对象错"},
    {0x0A000014, "HASH运算错误"},
    {0x0A000015, "产生RSA密钥错"},
    {0x0A000016, "RSA密钥模长错误"},
    {0x0A000017, "CSP服务导入公钥错误"},
    {0x0A000018, "RSA加密错误"},
    {0x0A000019, "RSA解密错误"},
    {0x0A00001A, "HASH值不相等"},
    {0x0A00001B, "密钥未发现"},
    {0x0A00001C, "证书未发现"},
    {0x0A00001D, "对象未导出"},
    {0x0A00001E, "解密时做补丁错误"},
    {0x0A00001F, "MAC长度错误"},
    {0x0A000020, "缓冲区不足"},
    {0x0A000021, "密钥类型错误"},
    {0x0A000022, "无事件错误"},
    {0x0A000023, "设备已移除"},
    {0x0A000024, "PIN不正确"},
    {0x0A000025, "PIN被锁死"},
    {0x0A000026, "PIN无效"},
    {0x0A000027, "PIN长度错误"},
    {0x0A000028, "用户已经登录"},
    {0x0A000029, "没有初始化用户口令"},
    {0x0A00002A, "PIN类型错误"},
    {0x0A00002B, "应用名称无效"},
    {0x0A00002C, "应用已经存在"},
    {0x0A00002D, "用户没有登录"},
    {0x0A00002E, "应用不存在"},
    {0x0A00002F, "文件已经存在"},
    {0x0A000030, "空间不足"},
    {0x0A000031, "文件不存在"},
    {0x0A000032, "已达到最大可管理容器数"},
    {0x0A100005, "重复次数已到"},
    {0x0A100006, "重复次数异常"},
    {0x0A100007, "文件名长度出错"},
    {0x0A100008, "容器名称无效"},
    {0x0A100009, "驱动没有找到"},
    {0x0A10000A, "设备不支持"},
    {0x0A10000B, "设备太多"},
    {0x0A10000C, "不支持的结构"},
    {0x0A10000D, "设备名称错误"},
    {0x0A10000F, "非对称算法签名错误"},
    {0x0A100010, "非对称算法验签错误"},
    {0x0A100011, "对象未找到"},
    {0x0A100012, "容器不存在"},
    {0x0A100013, "容器已经存在"},
    {0x0A100014, "证书长度错误"},
    {0x0A100015, "算法需要补足"},
    {0x0A100016, "拒绝访问"},
    {0x0A100017, "设备没有连接"},
    {0x0A100018, "出现可导致程序崩溃的异常，且已经捕获"},
};

// Starts as success (code 0) with the built-in table.
CResult::CResult() : CResult(PDF_ErrorMsgList, PDF_ErrorMsgCount) {}

// The table is borrowed, not copied: it must outlive this result and its copies, and `count` must
// not exceed its rows.
CResult::CResult(const ErrorMsg_st* list, int count) : m_errorCode(0), m_errorMsgList(list), m_errorMsgCount(count) {}

// Only the code changes. A location or free text set earlier stays, so a result that is used again
// can still print the place of a previous failure.
CResult& CResult::operator=(int code) {
    m_errorCode = code;
    return *this;
}

bool CResult::operator==(int code) const { return m_errorCode == code; }

bool CResult::operator!=(int code) const { return m_errorCode != code; }

int CResult::ErrorCode() const { return m_errorCode; }

// Sets the code and the text together, since GetErrorMsg returns this text only while the code is
// 999. Assigning another code later hides it.
void CResult::SetCustomizedMessage(const char* text) {
    m_errorCode = kCustomizedCode;
    m_customizedMessage = text != nullptr ? text : "";
}

// Null names become empty text. Each part ends in CR LF, which lets Print write the whole string
// without adding a line break.
void CResult::SetErrorLocation(const char* file, const char* function, int line) {
    m_errorLocation = std::string("[FileName]:") + (file ? file : "") + "\r\n" +
                      "[functionName]:" + (function ? function : "") + "\r\n" + "[Line]:" + std::to_string(line) +
                      "\r\n";
}

// Returns the text of the first row whose code matches. A code without a row still gives a usable
// message: 33 is not in the built-in table, so the fallback text ends in "33".
std::string CResult::GetErrorMsg() const {
    // Checked before the table, so a row with code 999 in a caller's own table would never be
    // used.
    if (m_errorCode == kCustomizedCode) return m_customizedMessage;
    // A null table skips the loop and leads to the fallback text.
    for (int i = 0; m_errorMsgList != nullptr && i < m_errorMsgCount; ++i) {
        if (m_errorMsgList[i].errorCode == m_errorCode) return m_errorMsgList[i].errorMsg;
    }
    return "未定义的错误，错误码:" + std::to_string(m_errorCode);
}

std::string CResult::GetErrorLocation() const { return m_errorLocation; }

// Writes the result to standard output as a framed block. `functionName` is the place that prints,
// while the stored location is the place that failed; without a stored location that part is left
// out.
void CResult::Print(const char* functionName) const {
    const std::string stars37(37, '*');
    const std::string stars38(38, '*');
    printf("%sERROR%s\r\n", stars37.c_str(), stars37.c_str());
    printf("[Printf Function]:%s\r\n", functionName ? functionName : "");
    // The code appears in decimal, so 0x0A000024 from the table is printed as 167772196.
    printf("[ErrorCode]:%d\r\n", m_errorCode);
    printf("[ErrorMsg]:%s\r\n", GetErrorMsg().c_str());
    printf("%s", m_errorLocation.c_str());
    printf("%sEND%s\r\n", stars38.c_str(), stars38.c_str());
}
