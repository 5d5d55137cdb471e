{# info.decimal_scaling should be done out of SQL #}
with info as (select cast((token0_decimals+token1_decimals)/2 as INT) as decimal_scaling
              from ethereum_uniswapv3_1.pools where pool = lower('0x{{ contract_address }}'))
select info.decimal_scaling                                                                  as scaling,
       e.token_id                                                                            as token_id,
       unhex(substr(ifnull(split_part(GROUP_CONCAT(distinct
                                                   case
                                                       when evt_name = 'Transfer'
                                                           then get_json_string(event, 'params.to') end
                                                   order by e.evt_block_time, e.evt_index), ',', -1),
                           t.owner), 3))                                                     as final_position_owner,
       t.tick_lower,
       t.tick_upper,
       sum(case
               when evt_name = 'DecreaseLiquidity'
                   then -1 * cast(get_json_string(event, 'params.liquidity') as decimal(38))
               when evt_name = 'IncreaseLiquidity'
                   then cast(get_json_string(event, 'params.liquidity') as decimal(38)) end) as liquidity,
       min(e.evt_block_time)                                                                 as initial_date,
       max(e.evt_block_time)                                                                 as latest_date,
       count(*)                                                                              as nb_event
from ethereum_uniswapv3_1.nft_manager_events e
         join ethereum_uniswapv3_1.token_id_info t on e.token_id = t.token_id
         join info
where evt_name in ('IncreaseLiquidity', 'DecreaseLiquidity', 'Transfer')
  and t.contract_address = lower('0x{{ contract_address }}')
  {% if timestamp is defined %} AND e.evt_block_time <= '{{ timestamp }}'{% endif %}
  {% if block_number is defined %} AND e.evt_block_number <= '{{ block_number }}' {% endif %}
group by t.owner, e.token_id, t.tick_lower, t.tick_upper, info.decimal_scaling
having liquidity > 0
union all
select info.decimal_scaling                                 as scaling,
       null                                                 as token_id,
       unhex(substr(owner, 3))                              as owner,
       tick_lower,
       tick_upper,
       sum(case
               when evt_name = 'Burn'
                   then -1 * cast(liquidity as decimal(38))
               when evt_name = 'Mint'
                   then cast(liquidity as decimal(38)) end) as liquidity,
       min(evt_block_time)                                  as initial_date,
       max(evt_block_time)                                  as latest_date,
       count(*)                                             as nv_event
from ethereum_uniswapv3_1.events
         join info
where evt_name in ('Mint', 'Burn')
  and owner != '0xc36442b4a4522e871399cd717abdd847ab11fe88'
  and contract_address = lower('0x{{ contract_address }}')
  {% if timestamp is defined %} AND evt_block_time <= '{{ timestamp }}'{% endif %}
  {% if block_number is defined %} AND evt_block_number <= '{{ block_number }}' {% endif %}
group by contract_address, owner, tick_upper, tick_lower, info.decimal_scaling
having sum(case
               when evt_name = 'Burn' then -1 * cast(liquidity as decimal(38, 18))
               when evt_name = 'Mint'
                   then cast(liquidity as decimal(38, 18)) end) > 0
order by token_id, final_position_owner, tick_lower, tick_upper
