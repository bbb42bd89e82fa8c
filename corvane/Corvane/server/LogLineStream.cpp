/*
 * Gathers characters until a newline, then logs them as one line; text without a newline waits in
 * the buffer.
 */
#include "LogLineStream.h"

#include "ServiceLog.h"

// The base is built before m_buffer exists, so it starts with none; rdbuf then attaches it and
// clears the error state.
LogLineStream::LogLineStream() : std::ostream(nullptr) { rdbuf(&m_buffer); }

LogLineStream::LineBuffer::int_type LogLineStream::LineBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) put(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize LogLineStream::LineBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) put(text[i]);
    return count;
}

void LogLineStream::LineBuffer::put(char c) {
    if (c != '\n') {
        m_line += c;
        return;
    }
    LOG4CPLUS_INFO(VLogger::GetInstance()->getLogger(), LogExcerpt(m_line));
    m_line.clear();
}
