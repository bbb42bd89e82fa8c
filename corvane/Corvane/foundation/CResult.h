#pragma once

#include <cstdint>
#include <string>

struct ErrorMsg_st {
    int32_t errorCode;
    std::string errorMsg;
};

constexpr int PDF_ErrorMsgCount = 137;
extern const ErrorMsg_st PDF_ErrorMsgList[PDF_ErrorMsgCount];

// Outcome of a service operation: a code (0 success, 999 for a free text),
// the place where it failed, and the table that gives the code its text.
class CResult {
public:
    static constexpr int kCustomizedCode = 999;

    CResult();
    CResult(const ErrorMsg_st* list, int count);
    CResult(const CResult& other) = default;
    ~CResult() = default;

    CResult& operator=(int code);
    CResult& operator=(const CResult& other) = default;
    bool operator==(int code) const;
    bool operator!=(int code) const;

    int ErrorCode() const;
    void SetCustomizedMessage(const char* text);
    void SetErrorLocation(const char* file, const char* function, int line);
    std::string GetErrorMsg() const;
    std::string GetErrorLocation() const;
    void Print(const char* functionName) const;

private:
    int32_t m_errorCode;
    std::string m_errorLocation;
    std::string m_customizedMessage;
    const ErrorMsg_st* m_errorMsgList;
    int32_t m_errorMsgCount;
};
