/*
 * Checks how CResult turns an error code into a message, a source location and a printed report. A
 * code assigned to the object is looked up in PDF_ErrorMsgList, or in a table passed to the
 * constructor; a code without a row gives a fixed text followed by the number. A customized
 * message sets code 999 and stays stored while other codes are assigned, so it returns when 999 is
 * assigned again.
 */
#include "CResult.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::string kUndefined = "未定义的错误，错误码:";

TEST(ErrorTable, Has137RowsWithUniqueCodes) {
    // A set drops repeats, so among 137 rows a duplicated code would bring the count below 137.
    std::set<int> codes;
    for (const ErrorMsg_st& row : PDF_ErrorMsgList) {
        EXPECT_FALSE(row.errorMsg.empty()) << row.errorCode;
        codes.insert(row.errorCode);
    }
    EXPECT_EQ(codes.size(), 137u);
    // The gaps 33, 50 and 0x0A10000E must fall through to the undefined text tested below, and 999
    // belongs to customized messages.
    for (int absent : {33, 50, 0x0A10000E, 999}) EXPECT_EQ(codes.count(absent), 0u) << absent;
}

TEST(CResult, MessagesOfCodes) {
    // Rows sit on both sides of the gaps: 32 and 34 have texts, 33 does not. The number is
    // appended as signed decimal, so 0x0A10000E ends as 168820750.
    struct Case {
        int code;
        std::string message;
    } cases[] = {
        {0, "成功"},
        {1, "私钥加密数据失败"},
        {32, "该容器已申请过证书"},
        {34, "初始化CURL失败"},
        {49, "SM2解密失败"},
        {51, "导入数字信封失败"},
        {69, "设备认证失败"},
        {0x0A000001, "失败"},
        {0x0A000024, "PIN不正确"},
        {0x0A000032, "已达到最大可管理容器数"},
        {0x0A100005, "重复次数已到"},
        {0x0A10000D, "设备名称错误"},
        {0x0A10000F, "非对称算法签名错误"},
        {0x0A100018, "出现可导致程序崩溃的异常，且已经捕获"},
        {33, kUndefined + "33"},
        {50, kUndefined + "50"},
        {70, kUndefined + "70"},
        {-5, kUndefined + "-5"},
        {0x0A10000E, kUndefined + "168820750"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CResult result;
        result = c.code;
        EXPECT_EQ(result.ErrorCode(), c.code);
        EXPECT_EQ(result.GetErrorMsg(), c.message);
    }
}

TEST(CResult, DefaultIsSuccess) {
    const CResult result;
    EXPECT_EQ(result.ErrorCode(), 0);
    EXPECT_TRUE(result == 0);
    EXPECT_FALSE(result != 0);
    EXPECT_EQ(result.GetErrorMsg(), "成功");
    EXPECT_EQ(result.GetErrorLocation(), "");
}

TEST(CResult, CustomizedMessageUntilACodeIsAssigned) {
    CResult result;
    result.SetCustomizedMessage("签名服务繁忙");
    EXPECT_EQ(result.ErrorCode(), 999);
    EXPECT_EQ(result.GetErrorMsg(), "签名服务繁忙");

    result = 22;
    EXPECT_EQ(result.GetErrorMsg(), "密码不正确");
    result = 999;  // the text stayed stored
    EXPECT_EQ(result.GetErrorMsg(), "签名服务繁忙");
}

TEST(CResult, LocationTextHasThreeCrlfLines) {
    CResult result;
    result.SetErrorLocation("HttpClient.cpp", "getDigest", 1234);
    EXPECT_EQ(result.GetErrorLocation(), "[FileName]:HttpClient.cpp\r\n[functionName]:getDigest\r\n[Line]:1234\r\n");
    result.SetErrorLocation("a.cpp", "f", -7);
    EXPECT_EQ(result.GetErrorLocation(), "[FileName]:a.cpp\r\n[functionName]:f\r\n[Line]:-7\r\n");
}

TEST(CResult, AssignmentCopiesEverything) {
    CResult failed;
    failed.SetCustomizedMessage("text");
    failed.SetErrorLocation("f.cpp", "fn", 9);
    CResult copy;
    copy = failed;
    EXPECT_EQ(copy.ErrorCode(), 999);
    EXPECT_EQ(copy.GetErrorMsg(), "text");
    EXPECT_EQ(copy.GetErrorLocation(), failed.GetErrorLocation());
}

TEST(CResult, OwnTableIsSearchedInstead) {
    // Declared before the result, so the rows outlive it. The row count is passed apart, and a
    // null table with count 0 simply finds nothing.
    const ErrorMsg_st table[] = {{0, "ok"}, {7, "seven"}};
    CResult result(table, 2);
    EXPECT_EQ(result.GetErrorMsg(), "ok");
    result = 7;
    EXPECT_EQ(result.GetErrorMsg(), "seven");
    result = 1;
    EXPECT_EQ(result.GetErrorMsg(), kUndefined + "1");

    CResult none(nullptr, 0);
    EXPECT_EQ(none.GetErrorMsg(), kUndefined + "0");
}

TEST(CResult, PrintReport) {
    CResult result;
    result = 0x0A000024;
    result.SetErrorLocation("x.cpp", "fn", 3);
    // Capture has to start before Print; fetching the text also ends it.
    testing::internal::CaptureStdout();
    result.Print("verify");
    // 37 + 5 + 37 around ERROR and 38 + 3 + 38 around END both make lines of 79 characters.
    const std::string stars37(37, '*'), stars38(38, '*');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              stars37 + "ERROR" + stars37 + "\r\n" + "[Printf Function]:verify\r\n" + "[ErrorCode]:167772196\r\n" +
                  "[ErrorMsg]:PIN不正确\r\n" + "[FileName]:x.cpp\r\n[functionName]:fn\r\n[Line]:3\r\n" + stars38 +
                  "END" + stars38 + "\r\n");
}

}  // namespace
