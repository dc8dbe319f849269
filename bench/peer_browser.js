// The browser the peers drive: playwright-core on the given binary, with the
// window and flags of pageSifter's own local launch.
const { chromium } = require('playwright-core');

module.exports = function launchPeerBrowser(binary) {
  const args = ['--window-size=424,342', '--disable-quic', '--block-new-web-contents'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: binary, headless: true, args });
};
