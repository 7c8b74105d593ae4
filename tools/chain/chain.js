#!/usr/bin/env node
// Chain helpers for the tests and the demo.
//   node chain.js compile <file.sol>
//       prints {"abi": [...], "bytecode": "0x..."} of the file's first contract
//   node chain.js deploy <rpc-url> <file.sol> <owner> <id>...
//       deploys the contract from the node's first unlocked account, mints every id to owner
//       (authorised) and prints {"address": "0x...", "abi": [...]}
'use strict';
const fs = require('fs');
const path = require('path');
const solc = require('solc');

function compile(file) {
  const input = {
    language: 'Solidity',
    sources: { [path.basename(file)]: { content: fs.readFileSync(file, 'utf8') } },
    settings: { outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } } },
  };
  const out = JSON.parse(solc.compile(JSON.stringify(input)));
  const errors = (out.errors || []).filter((e) => e.severity === 'error');
  if (errors.length) throw new Error(errors.map((e) => e.formattedMessage).join('\n'));
  const contracts = out.contracts[path.basename(file)];
  const name = Object.keys(contracts)[0];
  return { abi: contracts[name].abi, bytecode: '0x' + contracts[name].evm.bytecode.object };
}

let nextId = 1;
async function rpc(url, method, params) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params }),
  });
  const body = await res.json();
  if (body.error) throw new Error(`${method}: ${body.error.message}`);
  return body.result;
}

async function send(url, from, tx) {
  const hash = await rpc(url, 'eth_sendTransaction', [{ from, ...tx }]);
  const receipt = await rpc(url, 'eth_getTransactionReceipt', [hash]);
  if (!receipt || receipt.status !== '0x1') throw new Error('transaction failed: ' + hash);
  return receipt;
}

function word(hex) {
  return hex.replace(/^0x/, '').padStart(64, '0');
}

async function deploy(url, file, owner, ids) {
  const { abi, bytecode } = compile(file);
  const [from] = await rpc(url, 'eth_accounts', []);
  const receipt = await send(url, from, { data: bytecode });
  const address = receipt.contractAddress;
  // mint(address,uint256,bool)
  const { keccak256 } = require('js-sha3');
  const selector = keccak256('mint(address,uint256,bool)').slice(0, 8);
  for (const id of ids) {
    const data = '0x' + selector + word(owner) + word(BigInt(id).toString(16)) + word('1');
    await send(url, from, { to: address, data });
  }
  return { address, abi };
}

async function main() {
  const [cmd, ...args] = process.argv.slice(2);
  if (cmd === 'compile' && args.length === 1) {
    process.stdout.write(JSON.stringify(compile(args[0])));
  } else if (cmd === 'deploy' && args.length >= 3) {
    const [url, file, owner, ...ids] = args;
    process.stdout.write(JSON.stringify(await deploy(url, file, owner, ids)));
  } else {
    process.stderr.write('usage: chain.js compile <file.sol> | deploy <rpc-url> <file.sol> <owner> <id>...\n');
    process.exit(2);
  }
}

main().catch((e) => {
  process.stderr.write(String(e.message || e) + '\n');
  process.exit(1);
});
