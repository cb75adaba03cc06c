#pragma once
// A raw HTTP request, or form data posted in pieces, read into the shape of
// the host's request object (ServerVariables, QueryString, Form).
//
// - Keys of the query, the form and the headers compare regardless of case;
//   the first occurrence of a key wins, later ones are dropped.
// - Query and body are decoded before they are split at "&" and "=", so an
//   encoded "&" or "=" separates too. The last key=value piece stays pending
//   (it may continue in the next piece of data) until FlushRequest.
// - Decoding: "+" is a blank; "%" and two upper-case hex digits give that
//   character (Latin-1); a code below 32, a lower-case or missing digit give
//   a blank.
// Nothing here throws to the caller: bad input leaves fields empty.

#include "core/valueclasses.h"

#include <QList>
#include <QString>

struct PluginContext;

class Request
{
public:
    explicit Request(PluginContext &ctx) : m_ctx(ctx) {}

    bool PostDataComplete() const;
    QString ServerVariables(const QString &name) const;
    void setRemoteip(const QString &ip) { m_remoteip = ip; }

    QString page() const { return m_page; }
    QString Payload() const { return m_payload; }
    QString Header() const { return m_header; }
    QString Query() const { return m_query; }
    QString Method() const { return m_method; }

    QString QueryString(const QString &key) const { return lookup(m_queryStringCol, key); }
    const QList<KeyValuePair> &QueryStringCol() const { return m_queryStringCol; }
    QString Form(const QString &key) const { return lookup(m_formCol, key); }
    const QList<KeyValuePair> &FormCol() const { return m_formCol; }
    qint32 ReceivedLength() const { return m_receivedLength; }

    static QString GetContent(const QString &data);
    void ParsePage(const QString &data);
    void FlushRequest();
    void AddPostData(const QString &data);
    QString Decode(const QString &text);

private:
    static QString lookup(const QList<KeyValuePair> &col, const QString &key);
    static QString ParseKeyValues(const QString &text, QList<KeyValuePair> &collection);
    void parseHeaderLines();

    PluginContext &m_ctx;
    QList<KeyValuePair> m_queryStringCol;
    QList<KeyValuePair> m_formCol;
    QList<KeyValuePair> m_headerValues;
    QString m_page, m_payload, m_header, m_query, m_method;
    QString m_pendingFormText, m_pendingQueryText;
    qint32 m_receivedLength = 0;
    QString m_remoteip;
};
