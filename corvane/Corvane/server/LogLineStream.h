#pragma once

#include <ostream>
#include <streambuf>
#include <string>

// An output stream that writes each line given to it to the service's log
// (Corvane.log). The WebSocket library's error channel writes here: on
// standard error its lines, which any client can cause, would fill the
// user's journal.
class LogLineStream : public std::ostream {
public:
    LogLineStream();
    LogLineStream(const LogLineStream&) = delete;
    LogLineStream& operator=(const LogLineStream&) = delete;

private:
    class LineBuffer : public std::streambuf {
    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        void put(char c);
        std::string m_line;
    };

    LineBuffer m_buffer;
};
