#pragma once
// Adds the learner's session cookie to requests for the maker's own hosts,
// without each caller doing it. It sits in front of the shared HTTP client as
// an interceptor and never handles a request itself.
//
// A request is for the maker's hosts when its URL's host is one of the
// configured maker domains or a subdomain of one (QNServerConfig); a URL that
// merely contains the brand word in its path, query or as part of another
// host never gets the session.
#include <string>
#include <vector>

#include "platform/sys/HttpRequest.h"

class QNHTTPProtocol {
public:

    // Puts the protocol in front of the shared HTTP client; more calls do
    // nothing. The request managers call it when they are first used.
    static void registerClass();
    static bool isRegistered();

    // Asked for every outgoing request: answers false always, and may set
    // the request's "cookie" header.
    static bool canInitWithRequest(sys::HttpRequest& request);

    // The brand word and the dictionary product's code, in that order.
    static const std::vector<std::string>& mireloURLs();
};
