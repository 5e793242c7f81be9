// A WebSocket peer for the client tests, on 127.0.0.1 and an ephemeral port
// (printed as "listening <port>"). Over TLS when given a certificate and a
// key file. It echoes every message and answers a few commands:
//   "ping-me"    sends a ping and reports the pong as "pong:<payload>"
//   "close-me"   closes with 4000 "bye"
//   "frag"       sends "fragmented" in two fragments
//   "big:<n>"    sends n bytes of "b"
const { WebSocketServer } = require('ws');
const https = require('https');
const fs = require('fs');

const [certFile, keyFile] = process.argv.slice(2);
let server;
let wss;
if (certFile) {
  server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) });
  wss = new WebSocketServer({ server });
} else {
  wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
}

wss.on('connection', (ws) => {
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    if (text === 'ping-me') {
      ws.ping('are you there');
    } else if (text === 'close-me') {
      ws.close(4000, 'bye');
    } else if (text === 'frag') {
      ws.send('frag', { fin: false });
      ws.send('mented', { fin: true });
    } else if (text.startsWith('big:')) {
      ws.send('b'.repeat(Number(text.slice(4))));
    } else {
      ws.send(data, { binary: isBinary });
    }
  });
  ws.on('pong', (payload) => ws.send('pong:' + payload.toString()));
  ws.on('close', (code) => console.log('closed ' + code));
});

const announce = (address) => console.log('listening ' + address.port);
if (server) {
  server.listen(0, '127.0.0.1', () => announce(server.address()));
} else {
  wss.on('listening', () => announce(wss.address()));
}
// Never outlive the test.
setTimeout(() => process.exit(0), 60000);
