#pragma once
// The Client's document: a single-document program in form only, the
// document holds nothing. The frame makes one beside its view.

class CVQ_OstrelDoc {
public:
    // A new (empty) document; nothing can fail.
    bool OnNewDocument() { return true; }
};
