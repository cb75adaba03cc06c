#pragma once
// The page objects of one page request for the time it is in service.
//
// Page requests nest: one that arrives while another yields runs to its end
// first. The host's request and response objects of a request live only
// for its call, so leaving them (or the nested trends buffer) behind for the
// outer request would hand it released objects. A scope therefore puts back
// what was there when it began: between requests that is nothing; inside a
// nested request it is the outer request's own objects.
//
// The web user is the request's own too: a scope that sets a request starts
// it at level 0, user "None", not refused, and puts the outer request's user
// back at its end.

#include "web/framework/webstate.h"

class PageScope
{
public:
    // Keeps what is there now; the page code sets its own objects.
    explicit PageScope(WebState &web)
        : m_web(web),
          m_request(web.gRequest),
          m_response(web.gResponse),
          m_level(web.native.gSecurityLevel),
          m_user(web.native.gUserName),
          m_refused(web.native.gRefused)
    {
    }
    // Sets the request and response.
    PageScope(WebState &web, host::WebRequest *request, host::WebResponse *response) : PageScope(web)
    {
        web.gRequest = request;
        web.gResponse = response;
        m_ownsUser = true;
        web.native.gSecurityLevel = 0;
        web.native.gUserName = QStringLiteral("None");
        web.native.gRefused = false;
    }
    // Also gives the request a trends buffer of its own.
    PageScope(WebState &web, host::WebRequest *request, host::WebResponse *response, std::unique_ptr<FastString> buffer)
        : PageScope(web, request, response)
    {
        m_ownsBuffer = true;
        m_buffer = std::exchange(web.gTrendPageBuffer, std::move(buffer));
    }
    ~PageScope()
    {
        m_web.gRequest = m_request;
        m_web.gResponse = m_response;
        if (m_ownsBuffer)
            m_web.gTrendPageBuffer = std::move(m_buffer);
        if (m_ownsUser) {
            m_web.native.gSecurityLevel = m_level;
            m_web.native.gUserName = m_user;
            m_web.native.gRefused = m_refused;
        }
    }
    PageScope(const PageScope &) = delete;
    PageScope &operator=(const PageScope &) = delete;

private:
    WebState &m_web;
    host::WebRequest *m_request;
    host::WebResponse *m_response;
    qint16 m_level;
    QString m_user;
    bool m_refused;
    bool m_ownsBuffer = false;
    bool m_ownsUser = false;
    std::unique_ptr<FastString> m_buffer;
};
