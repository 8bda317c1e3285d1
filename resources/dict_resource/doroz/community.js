// Shared by the community pages: waits for the app's bridge.
function connectBridge(ready) {
  if (window.WebViewJavascriptBridge) { ready(window.WebViewJavascriptBridge); return; }
  document.addEventListener('WebViewJavascriptBridgeReady', function (event) { ready(event.bridge); });
}
function pageQuery(name) {
  var match = new RegExp('[?&]' + name + '=([^&#]*)').exec(location.href);
  return match ? decodeURIComponent(match[1]) : '';
}
