#pragma once
// What becomes of a row that the intake cannot store: the first failure of
// a run is logged and shown to the operator, the following ones only
// counted, and the next row stored logs how many were lost.

#include <cstdint>
#include <string>

namespace client {

// The frame tells the operator (string 235) that rows of `table` ("ALARM",
// "LOG") are not stored. Any thread: the frame shows it on its GUI thread.
class IStoreFailureNotice {
public:
    virtual ~IStoreFailureNotice() = default;
    virtual void ShowStoreFailure(const char* table) = 0;
};

// The failures of one table's writer. One thread (the writer's).
class InsertFailureReport {
public:
    InsertFailureReport(const char* table, IStoreFailureNotice* notice) : m_table(table), m_notice(notice) {}

    void Failed(const std::string& reason);
    void Succeeded();
    // Rows lost in the current run of failures.
    uint64_t Lost() const { return m_lost; }

private:
    const char* m_table;
    IStoreFailureNotice* m_notice;  // null: nobody is told
    uint64_t m_lost = 0;
};

}  // namespace client
