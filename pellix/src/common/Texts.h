/*
 * Holds the texts that failures carry: a Failure takes one as its what(), and guarded stores that
 * as the thread's last error.
 */
#pragma once

// Failure texts shared with the service's error table; kept byte for byte.
namespace pellix::text {

inline constexpr char kNoDevice[] = "设备没有连接";
inline constexpr char kBadDeviceName[] = "设备名称错误";
inline constexpr char kWrongPin[] = "密码不正确";
inline constexpr char kPinLocked[] = "PIN被锁死";
inline constexpr char kPinLength[] = "PIN长度错误";
inline constexpr char kPinTooShort[] = "密码不能少于六位数";
inline constexpr char kNotLoggedIn[] = "用户没有登录";
inline constexpr char kAdminPinWrong[] = "PIN不正确";
inline constexpr char kUnblockFailed[] = "DORI解锁失败";
inline constexpr char kNotBlocked[] = "Dori密码尚未锁定，不需要解锁";
inline constexpr char kNoCert[] = "证书未发现";
// Signing also reports this when the container exists but holds no signing key.
inline constexpr char kNoContainer[] = "容器不存在";
inline constexpr char kNoFile[] = "文件不存在";
inline constexpr char kBadParam[] = "无效的参数";
inline constexpr char kUnsupported[] = "不支持的服务";
inline constexpr char kVerifyFailed[] = "非对称算法验签错误";
inline constexpr char kSignFailed[] = "非对称算法签名错误";
inline constexpr char kRsaDecryptFailed[] = "RSA解密错误";
inline constexpr char kSm2DecryptFailed[] = "SM2解密失败";
inline constexpr char kImportCertFailed[] = "导入证书失败";
inline constexpr char kImportEncCertFailed[] = "导入加密证书失败";
inline constexpr char kEnvelopeFailed[] = "数字信封解密失败";
// Used for a failed write or sync of a file whatever the cause; the system's own words go into the
// logged reason.
inline constexpr char kNoSpace[] = "空间不足";
// Also what guarded reports for a standard exception that is not a Failure.
inline constexpr char kInternal[] = "异常错误";

}  // namespace pellix::text
